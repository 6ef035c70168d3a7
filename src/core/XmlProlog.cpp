#include "core/XmlProlog.h"

#include <QStringConverter>
#include <QSysInfo>
#include <cstring>

namespace xmlprolog {

namespace {

bool blank(char32_t u) {
    return u == ' ' || u == '\t' || u == '\r' || u == '\n';
}

bool quote(char32_t u) {
    return u == '"' || u == '\'';
}

bool asciiLetter(char32_t u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// A character of a name as this look needs it: any that is not markup.
bool nameUnit(char32_t u) {
    return u >= 0x80 || asciiLetter(u) || (u >= '0' && u <= '9') || u == '_' || u == ':' || u == '-' ||
           u == '.';
}

// `name` is `prefix` followed by one or two digits.
bool numbered(QByteArrayView name, QByteArrayView prefix) {
    if (!name.startsWith(prefix))
        return false;
    const QByteArrayView digits = name.sliced(prefix.size());
    if (digits.isEmpty() || digits.size() > 2)
        return false;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::optional<QString> refusal(QByteArrayView document) {
    Scanner scanner;
    if (scanner.feed(document))
        return std::nullopt;
    return scanner.reason();
}

bool Scanner::feed(QByteArrayView bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (refused())
        return false;
    if (m_state == State::Head) {
        while (p < end && m_headBytes < sizeof m_head)
            m_head[m_headBytes++] = *p++;
        if (m_headBytes < sizeof m_head)
            return true; // too short to be told yet, and to hold anything refused
        detect();
        if (refused())
            return false;
    }
    if (m_width == 1) {
        while (p < end && !refused()) {
            if (m_state == State::Text) {
                // Most of a document is outside "<": skipped at memchr's pace.
                const auto* open = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
                if (open != p)
                    m_started = true;
                if (!open)
                    break;
                p = open;
            }
            step(static_cast<unsigned char>(*p++));
        }
    } else {
        while (p < end && !refused()) {
            m_part[m_partBytes++] = *p++;
            if (m_partBytes < m_width)
                continue;
            m_partBytes = 0;
            char32_t unit = 0;
            for (int i = 0; i < m_width; ++i) {
                const int at = m_bigEndian ? i : m_width - 1 - i;
                unit = (unit << 8) | static_cast<unsigned char>(m_part[at]);
            }
            step(unit);
        }
    }
    return !refused();
}

// As the XML reader tells it: by a byte-order mark, else by the code unit
// width and order that make the first character "<", else UTF-8.
void Scanner::detect() {
    const auto* head = reinterpret_cast<const unsigned char*>(m_head);
    int mark = 0;
    switch (QStringConverter::encodingForData(QByteArrayView(m_head, sizeof m_head), u'<')
                .value_or(QStringConverter::Utf8)) {
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE:
        m_width = 2;
        m_bigEndian = head[0] == 0x00 || head[0] == 0xFE;
        mark = (head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF) ? 2 : 0;
        break;
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE:
        m_width = 4;
        m_bigEndian = head[0] == 0x00;
        mark = (head[0] == 0xFF && head[1] == 0xFE) || (head[2] == 0xFE && head[3] == 0xFF) ? 4 : 0;
        break;
    default:
        m_width = 1;
        mark = head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
        break;
    }
    m_marked = mark > 0;
    m_state = State::Text;
    const quint8 headBytes = m_headBytes;
    m_headBytes = 0;
    feed(QByteArrayView(m_head + mark, headBytes - mark));
}

void Scanner::refuse(Refusal why) {
    if (m_refusal == Refusal::None)
        m_refusal = why;
}

void Scanner::step(char32_t u) {
    switch (m_state) {
    case State::Head:
        break;
    case State::Text:
        if (u == '<') {
            m_openAtStart = !m_started;
            m_state = State::Open;
        }
        break;
    case State::Open:
        if (u == '!') {
            m_state = State::Bang;
        } else if (u == '?') {
            // Only a first instruction may be the XML declaration.
            m_state = m_openAtStart ? State::PiTarget : State::Pi;
            m_word = "xml";
            m_run = 0;
        } else if (u == '<') {
            m_openAtStart = false;
        } else {
            m_inRoot = true;
            m_state = State::Text;
        }
        break;
    case State::Bang:
        if (u == '-') {
            m_state = State::Match;
            m_word = "-";
            m_after = State::Comment;
        } else if (u == '[' && m_inRoot) {
            m_state = State::Match;
            m_word = "CDATA[";
            m_after = State::Cdata;
        } else if (u == 'D' && !m_inRoot) {
            m_state = State::Match;
            m_word = "OCTYPE";
            m_after = State::DoctypeGap;
        } else {
            // The reader takes a DOCTYPE inside the root element too, and
            // expands what it declares there just the same.
            m_doctype = m_doctype || u == 'D';
            refuse(u == 'D' ? Refusal::Doctype : Refusal::Markup);
        }
        break;
    case State::Match:
        if (u != char32_t(static_cast<unsigned char>(*m_word))) {
            refuse(Refusal::Markup);
            break;
        }
        if (*++m_word == '\0') {
            m_state = m_after;
            m_run = 0;
            m_doctype = m_doctype || m_after == State::DoctypeGap;
        }
        break;
    case State::Comment:
    case State::Cdata: {
        const char32_t closing = m_state == State::Comment ? '-' : ']';
        if (u == '>' && m_run >= 2)
            m_state = State::Text;
        else if (u == closing)
            m_run = quint8(qMin(m_run + 1, 2));
        else
            m_run = 0;
        break;
    }
    case State::Pi:
        if (u == '>' && m_run)
            m_state = State::Text;
        else
            m_run = u == '?';
        break;
    case State::PiTarget:
        if (*m_word != '\0') {
            if (u == char32_t(static_cast<unsigned char>(*m_word))) {
                ++m_word;
                break;
            }
        } else if (blank(u)) {
            m_state = State::DeclSpace;
            break;
        }
        m_state = State::Pi;
        step(u);
        return;
    default:
        if (!stepDecl(u))
            stepDoctype(u);
        break;
    }
    m_started = true;
}

// The XML declaration, read for its encoding. It is read as strictly as the
// XML reader reads it: what this look cannot read is refused.
bool Scanner::stepDecl(char32_t u) {
    static constexpr char kEncoding[] = "encoding";
    switch (m_state) {
    case State::DeclSpace:
        if (u == '?') {
            m_state = State::DeclEnd;
        } else if (asciiLetter(u)) {
            m_state = State::DeclName;
            m_nameMatch = 0;
            m_isEncoding = true;
            stepDecl(u);
        } else if (!blank(u)) {
            refuse(Refusal::Declaration);
        }
        return true;
    case State::DeclName:
        if (nameUnit(u) && u < 0x80) {
            m_isEncoding =
                m_isEncoding && m_nameMatch < sizeof kEncoding - 1 && u == char32_t(kEncoding[m_nameMatch]);
            ++m_nameMatch;
            return true;
        }
        m_isEncoding = m_isEncoding && m_nameMatch == sizeof kEncoding - 1;
        m_state = State::DeclEq;
        stepDecl(u);
        return true;
    case State::DeclEq:
        if (u == '=')
            m_state = State::DeclQuote;
        else if (!blank(u))
            refuse(Refusal::Declaration);
        return true;
    case State::DeclQuote:
        if (quote(u)) {
            m_quote = char16_t(u);
            m_state = State::DeclValue;
            if (m_isEncoding) {
                m_encodingLength = 0;
                m_encodingCut = false;
            }
        } else if (!blank(u)) {
            refuse(Refusal::Declaration);
        }
        return true;
    case State::DeclValue:
        if (u == m_quote) {
            m_state = State::DeclSpace;
            if (m_isEncoding && !encodingAccepted())
                refuse(Refusal::Encoding);
        } else if (u == '<') {
            refuse(Refusal::Declaration);
        } else if (m_isEncoding) {
            if (u < 0x80 && m_encodingLength < kMaxEncodingName)
                m_encoding[m_encodingLength++] = char(u);
            else
                m_encodingCut = true;
        }
        return true;
    case State::DeclEnd:
        if (u == '>')
            m_state = State::Text;
        else
            refuse(Refusal::Declaration);
        return true;
    default:
        return false;
    }
}

// A document type declaration before the root element: let through only
// as `<!DOCTYPE name>`, `<!DOCTYPE name SYSTEM "...">` or
// `<!DOCTYPE name PUBLIC "..." "...">`. A "[" opens declarations of the
// document's own; anything else is refused as a form that is not read.
bool Scanner::stepDoctype(char32_t u) {
    switch (m_state) {
    case State::DoctypeGap:
        if (blank(u))
            m_state = State::DoctypeName0;
        else
            refuse(Refusal::Doctype);
        return true;
    case State::DoctypeName0:
        if (nameUnit(u))
            m_state = State::DoctypeName;
        else if (!blank(u))
            refuse(Refusal::Doctype);
        return true;
    case State::DoctypeName:
        if (nameUnit(u))
            return true;
        m_state = State::DoctypeAfter;
        m_literals = 0;
        stepDoctype(u);
        return true;
    case State::DoctypeAfter:
        if (blank(u))
            return true;
        if (u == '>') {
            m_state = State::Text;
        } else if (u == '[') {
            refuse(Refusal::Declarations);
        } else if (m_literals == 0 && (u == 'S' || u == 'P')) {
            m_state = State::IdGap;
            m_word = u == 'S' ? "YSTEM" : "UBLIC";
            m_literals = u == 'S' ? 1 : 2;
        } else {
            refuse(Refusal::Doctype);
        }
        return true;
    case State::IdGap:
        // The rest of SYSTEM or PUBLIC, then at least one blank.
        if (*m_word != '\0') {
            if (u == char32_t(static_cast<unsigned char>(*m_word)))
                ++m_word;
            else
                refuse(Refusal::Doctype);
        } else if (blank(u)) {
            m_state = State::IdQuote;
        } else {
            refuse(Refusal::Doctype);
        }
        return true;
    case State::IdQuote:
        if (quote(u)) {
            m_quote = char16_t(u);
            m_state = State::IdLiteral;
        } else if (!blank(u)) {
            refuse(Refusal::Doctype);
        }
        return true;
    case State::IdLiteral:
        if (u != m_quote)
            return true;
        if (--m_literals > 0) {
            m_state = State::IdGap; // a blank, then the system literal
            m_word = "";
        } else {
            m_state = State::DoctypeAfter;
            m_literals = 3; // no further keyword
        }
        return true;
    default:
        return false;
    }
}

// Whether the encoding the declaration names decodes these bytes as they
// were looked at. The reader decodes what it has read afresh with the named
// encoding, so a different code unit width, byte order, or an encoding in
// which ASCII does not keep its bytes (UTF-7, EBCDIC, ...) would show it
// markup that this look did not see.
bool Scanner::encodingAccepted() const {
    if (m_encodingCut)
        return false;
    char folded[kMaxEncodingName];
    qsizetype length = 0;
    for (int i = 0; i < m_encodingLength; ++i) {
        const char c = m_encoding[i];
        if (c == '-' || c == '_' || c == '.')
            continue;
        folded[length++] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    const QByteArrayView name(folded, length);
    const bool hostOrder = m_bigEndian == (QSysInfo::ByteOrder == QSysInfo::BigEndian);
    switch (m_width) {
    case 2:
        // Without a mark, "UTF-16" is read in the host's byte order.
        return name == (m_bigEndian ? "utf16be" : "utf16le") || (name == "utf16" && (m_marked || hostOrder));
    case 4:
        return name == (m_bigEndian ? "utf32be" : "utf32le") || (name == "utf32" && (m_marked || hostOrder));
    default:
        if (name == "utf8")
            return true;
        // After a UTF-8 mark, another 8-bit encoding would read the mark as
        // characters and shift what follows.
        if (m_marked)
            return false;
        return name == "ascii" || name == "usascii" || name == "latin1" || numbered(name, "iso8859") ||
               numbered(name, "windows125") || numbered(name, "cp125");
    }
}

QString Scanner::reason() const {
    switch (m_refusal) {
    case Refusal::None:
        return {};
    case Refusal::Declarations:
        return QStringLiteral(
            "an XML document with declarations of its own (an internal DTD subset), which is "
            "not read");
    case Refusal::Doctype:
        return QStringLiteral(
            "an XML document with a document type declaration (DTD) in a place or form that "
            "is not read");
    case Refusal::Markup:
        return QStringLiteral("an XML document with markup that is neither a comment nor a document type "
                              "declaration");
    case Refusal::Declaration:
        return QStringLiteral("an XML document whose XML declaration cannot be read");
    case Refusal::Encoding: {
        const QString name = QString::fromLatin1(m_encoding, m_encodingLength) +
                             (m_encodingCut ? QStringLiteral("...") : QString());
        const QString folded = name.toLower().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
        if (folded.startsWith(QLatin1String("utf")) || folded.startsWith(QLatin1String("ucs")))
            return QStringLiteral("an XML document whose bytes do not match the encoding it declares (%1)")
                .arg(name);
        return QStringLiteral("an XML document in an encoding that is not read (%1)").arg(name);
    }
    }
    return {};
}

} // namespace xmlprolog
