#include "core/XmlProlog.h"
#include "support/PeakMemory.h"
#include "support/ThreadCpu.h"

#include <QStringEncoder>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// The byte forms an XML reader tells apart from a document's first bytes.
struct Form {
    const char* name;
    QStringConverter::Encoding encoding;
    QByteArray mark;      // the byte-order mark written first, if any
    const char* declared; // what its XML declaration names
};

const Form kForms[] = {
    {"UTF-8", QStringConverter::Utf8, {}, "UTF-8"},
    {"UTF-8 with a mark", QStringConverter::Utf8, "\xEF\xBB\xBF", "utf-8"},
    {"UTF-16LE", QStringConverter::Utf16LE, {}, "UTF-16LE"},
    {"UTF-16LE with a mark", QStringConverter::Utf16LE, "\xFF\xFE", "UTF-16"},
    {"UTF-16BE", QStringConverter::Utf16BE, {}, "UTF-16BE"},
    {"UTF-16BE with a mark", QStringConverter::Utf16BE, "\xFE\xFF", "UTF-16"},
    {"UTF-32LE", QStringConverter::Utf32LE, {}, "UTF-32LE"},
    {"UTF-32LE with a mark", QStringConverter::Utf32LE, QByteArray("\xFF\xFE\0\0", 4), "UTF-32"},
    {"UTF-32BE", QStringConverter::Utf32BE, {}, "UTF-32BE"},
    {"UTF-32BE with a mark", QStringConverter::Utf32BE, QByteArray("\0\0\xFE\xFF", 4), "UTF-32"},
};

QByteArray encoded(const QString& text, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    return encoder(text);
}

// `text` in `form`, "$decl" standing for the XML declaration that names it.
QByteArray inForm(QString text, const Form& form) {
    text.replace(QStringLiteral("$decl"),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(QLatin1String(form.declared)));
    return form.mark + encoded(text, form.encoding);
}

// What the XML reader makes of a document: whether it reads a document type
// declaration that declares something, and whether it reads to the end.
struct ReaderView {
    bool declarations = false;
    bool error = false;
};

ReaderView readerView(const QByteArray& bytes) {
    ReaderView view;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty())
            view.declarations = true;
    view.error = xml.hasError();
    return view;
}

// The scanner fed `bytes` in pieces of `piece` bytes: whether it refuses.
bool refusedInPieces(const QByteArray& bytes, qsizetype piece) {
    xmlprolog::Scanner scanner;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        if (!scanner.feed(QByteArrayView(bytes).sliced(at, qMin(piece, bytes.size() - at))))
            return true;
    return false;
}

const QString kLongComment = QStringLiteral("<!-- ") +
                             QStringLiteral("- > ?> ]]> <!DOCTYPE a [] ").repeated(1000) +
                             QStringLiteral(" -->");

} // namespace

// Documents the station reads, in every byte form: the look lets them all
// through, whole or a piece at a time, and the XML reader reads them.
TEST(XmlPrologTest, CleanDocumentsOfEveryEncodingPass) {
    const QString standardDtd = QStringLiteral("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                                               "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>");
    const QString cases[] = {
        QStringLiteral("<svg/>"),
        QStringLiteral("$decl<svg xmlns=\"http://www.w3.org/2000/svg\"/>"),
        QStringLiteral(
            "$decl\r\n\t <!-- a comment --> <?xml-stylesheet href=\"a.css\"?>\n<svg/>\n<!-- end -->"),
        QStringLiteral("$decl") + kLongComment + QStringLiteral("<svg/>"),
        kLongComment + QStringLiteral("<svg/>"),
        QStringLiteral("$decl") + standardDtd + QStringLiteral("<svg/>"),
        QStringLiteral("<!DOCTYPE svg SYSTEM \"svg [1].dtd\" ><!-- --><svg/>"),
        QStringLiteral("<!DOCTYPE svg><svg/>"),
        QStringLiteral("<?xml-stylesheet?><?pi ?? > ?><sheet a='>' b=\"-->\"/>"),
        QStringLiteral("<sheet><![CDATA[<!DOCTYPE a [<!ENTITY e 'x'>]> ]] ]]><!-- <!ENTITY --><?p <!D?>"
                       "Grüße, 東京 &amp; &#x41;</sheet>"),
        QStringLiteral("<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a/>"),
    };
    for (const Form& form : kForms) {
        for (const QString& text : cases) {
            QString doc = text;
            if (form.encoding != QStringConverter::Utf8)
                doc.replace(QStringLiteral("encoding='UTF-8'"),
                            QStringLiteral("encoding='%1'").arg(form.declared));
            const QByteArray bytes = inForm(doc, form);
            SCOPED_TRACE(std::string(form.name) + ": " + text.left(80).toStdString());
            ASSERT_FALSE(readerView(bytes).error); // the document is as the reader wants it
            EXPECT_EQ(xmlprolog::refusal(bytes), std::nullopt) << xmlprolog::refusal(bytes)->toStdString();
            for (const qsizetype piece : {1, 2, 3, 5, 4096})
                EXPECT_FALSE(refusedInPieces(bytes, piece)) << piece;
        }
    }
    // 8-bit documents may name encodings in which ASCII keeps its bytes.
    for (const char* name : {"ISO-8859-1", "iso-8859-15", "windows-1252", "US-ASCII", "latin1"}) {
        SCOPED_TRACE(name);
        const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"" + QByteArray(name) + "\"?><a>\xE9</a>";
        ASSERT_FALSE(readerView(bytes).error);
        EXPECT_EQ(xmlprolog::refusal(bytes), std::nullopt);
    }
    // Too short to hold anything.
    EXPECT_EQ(xmlprolog::refusal(""), std::nullopt);
    EXPECT_EQ(xmlprolog::refusal("<a/"), std::nullopt);
}

// A document type declaration with declarations of its own, or in a place
// the reader still takes it, is refused in every byte form: at the start,
// after the XML declaration, comments, instructions and blanks, inside and
// after the root element. The reader would have read each one's
// declarations (so each case is a real one); the look refuses it whole or a
// piece at a time.
TEST(XmlPrologTest, DeclarationsOfTheDocumentsOwnAreRefusedWhereverTheyHide) {
    const QString dtd = QStringLiteral("<!DOCTYPE a [<!ENTITY e \"xyz\">]>");
    const QString cases[] = {
        dtd + QStringLiteral("<a>&e;</a>"),
        QStringLiteral("$decl") + dtd + QStringLiteral("<a>&e;</a>"),
        QStringLiteral("$decl\n  \t\r\n") + dtd + QStringLiteral("<a>&e;</a>"),
        QStringLiteral("<!-- - -> ->- --><?pi ?><?xml-stylesheet href='x'?>") + dtd +
            QStringLiteral("<a>&e;</a>"),
        kLongComment + dtd + QStringLiteral("<a>&e;</a>"),
        QStringLiteral("<?pi ?? > ?") + QStringLiteral(">") + dtd + QStringLiteral("<a>&e;</a>"),
        QStringLiteral("<!DOCTYPE a SYSTEM 'x.dtd'>") + dtd + QStringLiteral("<a>&e;</a>"),
        QStringLiteral("<!DOCTYPE a SYSTEM \"]>\" [<!ENTITY e 'xyz'>]><a>&e;</a>"),
        QStringLiteral("<!DOCTYPE a PUBLIC \"-//x\" 'y' [<!ENTITY e 'xyz'>]><a>&e;</a>"),
        QStringLiteral("$decl<a>") + dtd + QStringLiteral("&e;</a>"),
        QStringLiteral("<a><![CDATA[ ]]>") + dtd + QStringLiteral("&e;</a>"),
        QStringLiteral("<a/>") + dtd,
    };
    for (const Form& form : kForms) {
        for (const QString& text : cases) {
            const QByteArray bytes = inForm(text, form);
            SCOPED_TRACE(std::string(form.name) + ": " + text.left(80).toStdString());
            ASSERT_TRUE(readerView(bytes).declarations);
            const std::optional<QString> why = xmlprolog::refusal(bytes);
            ASSERT_NE(why, std::nullopt);
            EXPECT_TRUE(why->contains(QLatin1String("DTD"))) << why->toStdString();
            for (const qsizetype piece : {1, 2, 3, 5, 4096})
                EXPECT_TRUE(refusedInPieces(bytes, piece)) << piece;
            xmlprolog::Scanner scanner;
            scanner.feed(bytes);
            EXPECT_TRUE(scanner.sawDoctype());
        }
    }
}

// Whatever else "<!" begins, outside comments and (inside the elements)
// CDATA sections, is refused; so is a DOCTYPE inside the elements, even
// one that names only an outside DTD, and a DOCTYPE of another form.
TEST(XmlPrologTest, OtherMarkupAndMisplacedDoctypesAreRefused) {
    const char* cases[] = {
        "<!ENTITY e 'x'><a/>",
        "<![CDATA[x]]><a/>",
        "<!doctype a><a/>",
        "<!- x --><a/>",
        "<a><!ELEMENT a ANY></a>",
        "<a><![INCLUDE[ x ]]></a>",
        "<a><!DOCTYPE a SYSTEM 'a.dtd'></a>",
        "<a/><!DOCTYPE a>",
        "<!DOCTYPE a \"[<!ENTITY e 'x'>]\"><a/>",
        "<!DOCTYPE a SYSTEM><a/>",
        "<!DOCTYPE a PUBLIC 'x'><a/>",
        "<!DOCTYPE a SYSTEM 'x' 'y'><a/>",
        "<!DOCTYPEa><a/>",
        "<!DOCTYPE a SYSTEM 'x'<a/>",
    };
    for (const Form& form : kForms) {
        for (const char* text : cases) {
            SCOPED_TRACE(std::string(form.name) + ": " + text);
            const QByteArray bytes = inForm(QString::fromLatin1(text), form);
            EXPECT_NE(xmlprolog::refusal(bytes), std::nullopt);
            EXPECT_TRUE(refusedInPieces(bytes, 1));
        }
    }
}

namespace {

const QByteArray kDtdDocument = "<!DOCTYPE a [<!ENTITY e \"xyz\">]><a>&e;</a>";

// An ASCII XML declaration that names `encoding`, then, where the reader
// takes up its reading again once it has decoded the bytes afresh in that
// encoding, `rest` in it.
QByteArray redeclared(const char* encoding, QStringConverter::Encoding as, const QByteArray& rest) {
    const QByteArray decl = "<?xml version=\"1.0\" encoding=\"" + QByteArray(encoding) + "\"?>";
    const int width = as == QStringConverter::Utf16LE || as == QStringConverter::Utf16BE ? 2 : 1;
    return decl + QByteArray(decl.size() * (width - 1), ' ') + encoded(QString::fromLatin1(rest), as);
}

} // namespace

// An XML declaration that names an encoding other than the bytes' own makes
// the reader decode the document afresh, and a DTD the bytes hide can come
// to light. Such a document is refused for its encoding, whatever follows.
TEST(XmlPrologTest, AnEncodingThatDoesNotMatchTheBytesIsRefused) {
    struct Case {
        const char* what;
        QByteArray bytes;
        bool readerSeesDeclarations; // the reader would read the hidden DTD
    };
    QStringEncoder ebcdic("IBM037");
    const Case cases[] = {
        {"ASCII naming UTF-16LE", redeclared("UTF-16LE", QStringConverter::Utf16LE, kDtdDocument), true},
        {"ASCII naming UTF-16BE", redeclared("UTF-16BE", QStringConverter::Utf16BE, kDtdDocument), true},
        {"ASCII naming UTF-16",
         redeclared("UTF-16",
                    QSysInfo::ByteOrder == QSysInfo::BigEndian ? QStringConverter::Utf16BE
                                                               : QStringConverter::Utf16LE,
                    kDtdDocument),
         true},
        {"ASCII naming UTF-32", redeclared("UTF-32", QStringConverter::Utf8, "<a/>"), false},
        {"a UTF-8 mark, naming Latin-1", "\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><a/>",
         false},
        {"UTF-16LE naming UTF-8",
         encoded(QStringLiteral("<?xml version='1.0' encoding='UTF-8'?>"), QStringConverter::Utf16LE) +
             "<a/>",
         false},
        {"UTF-16BE naming UTF-16LE",
         encoded(QStringLiteral("<?xml version='1.0' encoding='UTF-16LE'?><a/>"), QStringConverter::Utf16BE),
         false},
        {"UTF-7",
         "<?xml version='1.0' encoding='UTF-7'?>+ADw-!DOCTYPE a +AFs-+ADw-!ENTITY e "
         "+ACI-xyz+ACI-+AD4-+AF0-+AD4-"
         "+ADw-a+AD4-+ACY-e+ADs-+ADw-/a+AD4-",
         true},
        {"EBCDIC", "<?xml version='1.0' encoding='IBM037'?>" + ebcdic(QString::fromLatin1(kDtdDocument)),
         true},
        {"an encoding name too long to be one",
         "<?xml version='1.0' encoding='" + QByteArray(200, 'u') + "'?><a/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.readerSeesDeclarations) {
            ASSERT_TRUE(readerView(c.bytes).declarations);
        }
        const std::optional<QString> why = xmlprolog::refusal(c.bytes);
        ASSERT_NE(why, std::nullopt);
        EXPECT_TRUE(why->contains(QLatin1String("encoding"))) << why->toStdString();
        EXPECT_TRUE(refusedInPieces(c.bytes, 1));
    }
    // A declaration that cannot be read is refused too: the reader would not
    // read one, and what it names is not known.
    for (const char* text : {"<?xml version='1.0' encoding=UTF-16?><a/>",
                             "<?xml version='1.0' encoding='a<'?><a/>", "<?xml version='1.0' ?x><a/>"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(xmlprolog::refusal(text), std::nullopt);
    }
}

// The shape seen in the field: one parameter entity of a 4,000-character
// comment, referred to 100,000 times, which the reader expands in full
// before it reports the DTD. Refused at once in every byte form, wherever it
// stands, with no memory to speak of.
TEST(XmlPrologTest, AParameterEntityFloodIsRefusedAtOnce) {
    const QString flood = QStringLiteral("<!DOCTYPE svg [<!ENTITY % p \"<!--") +
                          QString(4000, QLatin1Char('c')) + QStringLiteral("-->\"> ") +
                          QStringLiteral("%p;").repeated(100000) + QStringLiteral("]>");
    const QString places[] = {
        flood + QStringLiteral("<svg/>"),
        QStringLiteral("$decl<!-- a comment --><?pi x?>\n ") + flood + QStringLiteral("<svg/>"),
        QStringLiteral("<svg>") + flood + QStringLiteral("</svg>"),
    };
    for (const Form& form : kForms) {
        for (const QString& place : places) {
            const QByteArray bytes = inForm(place, form);
            SCOPED_TRACE(std::string(form.name) + ": " + place.left(40).toStdString());
            ASSERT_TRUE(resetPeakResident());
            const qint64 before = peakResident();
            const qint64 start = threadCpuMs();
            const std::optional<QString> why = xmlprolog::refusal(bytes);
            const qint64 spent = threadCpuMs() - start;
            ASSERT_NE(why, std::nullopt);
            EXPECT_LT(spent, 100);
            EXPECT_LT(peakResident() - before, 4 << 20);
        }
    }
}

// The look costs a pass over the bytes: a clean document of 16 MB, most of
// it markup, passes in a bounded time.
TEST(XmlPrologTest, ALargeCleanDocumentPassesInLinearTime) {
    QByteArray doc = "<?xml version=\"1.0\"?><svg>";
    const QByteArray unit = "<g><rect x='1' y=\"2\"/><!-- - --><![CDATA[ ] ]]><?p ?></g>\n";
    doc += unit.repeated((16 << 20) / unit.size());
    doc += "</svg>";
    const qint64 start = threadCpuMs();
    EXPECT_EQ(xmlprolog::refusal(doc), std::nullopt);
    EXPECT_LT(threadCpuMs() - start, 5000);
}
