#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <optional>

// Looks at the raw bytes of an XML document, before any XML reader does,
// for what the station never reads: a document type declaration with
// declarations of its own, or any other "<!" markup that is not a comment
// (or, inside the elements, a CDATA section).
//
// Qt's XML reader parses a whole internal DTD subset before it reports it,
// expanding every parameter-entity reference on the way, so a few hundred
// kilobytes can cost seconds and gigabytes before a refusal that waits for
// the reader. It also takes a DOCTYPE inside or after the root element, so
// the whole document is looked at, not only its prolog.
//
// The bytes are read as the XML reader will decode them: UTF-8 (with or
// without a byte-order mark), UTF-16 or UTF-32 in either byte order, told by
// the mark or by the first "<". An XML declaration that names an encoding
// other than the one the bytes are in is refused: the reader would decode
// what follows afresh, and markup hidden from this look could come to light.
// An 8-bit document may name any encoding in which ASCII keeps its bytes.
//
// Nothing is decoded into a QString; the work is linear in the document's
// length and the state is a few dozen bytes.
namespace xmlprolog {

// Why `document` is not to be read, none when it may be. A DOCTYPE that
// only names an outside DTD, before the root element, is let through (no
// reader here fetches it); everything else that "<!" begins is refused,
// except comments and CDATA sections.
std::optional<QString> refusal(QByteArrayView document);

// The same look fed a chunk at a time, as a document arrives: each chunk is
// looked at before an XML reader is given it.
class Scanner {
public:
    Scanner() = default;

    // Takes the next bytes of the document; false once it is refused (and
    // from then on, whatever comes).
    bool feed(QByteArrayView bytes);

    bool refused() const { return m_refusal != Refusal::None; }
    // Why, once refused.
    QString reason() const;
    // Whether the document has a document type declaration of any kind,
    // refused or not (a reader that wants none refuses it from this).
    bool sawDoctype() const { return m_doctype; }

private:
    enum class Refusal : quint8 { None, Declarations, Doctype, Markup, Declaration, Encoding };
    enum class State : quint8 {
        Head,         // the first bytes, which tell how the rest is encoded
        Text,         // outside markup
        Open,         // after "<"
        Bang,         // after "<!"
        Match,        // a fixed word, then m_after
        Comment,      // up to "-->"
        Cdata,        // up to "]]>"
        Pi,           // a processing instruction, up to "?>"
        PiTarget,     // the first processing instruction's name: "xml"?
        DeclSpace,    // the XML declaration: between its pseudo-attributes
        DeclName,     // a pseudo-attribute's name
        DeclEq,       // before its "="
        DeclQuote,    // after its "="
        DeclValue,    // its quoted value
        DeclEnd,      // after "?"
        DoctypeGap,   // after "<!DOCTYPE"
        DoctypeName0, // blanks before the root element's name
        DoctypeName,  // the root element's name
        DoctypeAfter, // after the name or the outside DTD's name
        IdGap,        // after SYSTEM, PUBLIC or a public literal
        IdQuote,      // blanks before a literal
        IdLiteral,    // a quoted literal
    };

    void detect();
    void step(char32_t unit);
    bool stepDecl(char32_t unit);
    bool stepDoctype(char32_t unit);
    void refuse(Refusal why);
    bool encodingAccepted() const;

    static constexpr int kMaxEncodingName = 40;

    State m_state = State::Head;
    State m_after = State::Text; // where a Match goes on
    Refusal m_refusal = Refusal::None;
    const char* m_word = nullptr; // what a Match still expects
    quint8 m_width = 1;           // bytes a code unit
    bool m_bigEndian = false;
    bool m_marked = false;  // a byte-order mark leads
    bool m_started = false; // a unit has been looked at
    bool m_openAtStart = false;
    bool m_inRoot = false; // the root element has begun
    bool m_doctype = false;
    quint8 m_run = 0;       // closing characters seen in a row (of "-->", "]]>", "?>")
    char16_t m_quote = 0;   // of the literal or value being read
    quint8 m_literals = 0;  // literals an outside DTD's name has still to give
    quint8 m_nameMatch = 0; // characters of a pseudo-attribute name that spell "encoding"
    bool m_isEncoding = false;
    quint8 m_headBytes = 0;
    quint8 m_partBytes = 0;
    char m_head[4] = {};
    char m_part[4] = {};
    quint8 m_encodingLength = 0;
    bool m_encodingCut = false;
    char m_encoding[kMaxEncodingName] = {};
};

} // namespace xmlprolog
