/*
 * Builds a private fontconfig environment from one of three fixed font setups. The table in
 * fontSetups() gives each setup's families, package, folders and file names, and fontSetupNamed()
 * picks one entry by name. useFontSetup() then links the setup's files into a folder under the
 * caller's directory, writes a fonts.conf that names only that folder, and lastly changes the
 * process environment. Any step that fails returns its message at once, so the environment is
 * touched only after the links and the configuration are in place.
 */
#include "support/FontSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The table in fontSetups() copies this string on its first call, so that call must not run before
// this file's globals are initialised, for example from another file's static initialiser.
const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu");

// Every setup keeps DejaVu Sans last, for the signs its own fonts lack.
const QString kFallbackFile = QStringLiteral("DejaVuSans.ttf");

// Tries the folders in the order given, so for Liberation a file in liberation2 wins over the same
// name in liberation. An empty result means no folder has it, and useFontSetup() relies on that to
// report the missing package.
QString findFile(const QStringList& folders, const QString& file) {
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(file);
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

// Both names go into the XML unescaped, so they must not hold characters such as & or <. The
// binding "same" lets the substitute family match as strongly as the name that was asked for.
QString alias(const QString& family, const char* to) {
    return QStringLiteral("  <alias binding=\"same\"><family>%1</family><prefer><family>%2</family></prefer>"
                          "</alias>\n")
        .arg(family, QString::fromLatin1(to));
}

} // namespace

const std::vector<FontSetup>& fontSetups() {
    // Built once on the first call and never changed, which keeps the pointers handed out by
    // fontSetupNamed() valid until the program exits.
    static const std::vector<FontSetup> setups = {
        {"dejavu",
         "DejaVu Sans",
         "DejaVu Sans Mono",
         "DejaVu Serif",
         "fonts-dejavu-core",
         {kDejaVu},
         {QStringLiteral("DejaVuSans.ttf"), QStringLiteral("DejaVuSans-Bold.ttf"),
          QStringLiteral("DejaVuSans-Oblique.ttf"), QStringLiteral("DejaVuSans-BoldOblique.ttf"),
          QStringLiteral("DejaVuSansMono.ttf"), QStringLiteral("DejaVuSansMono-Bold.ttf"),
          QStringLiteral("DejaVuSerif.ttf"), QStringLiteral("DejaVuSerif-Bold.ttf")}},
        {"liberation",
         "Liberation Sans",
         "Liberation Mono",
         "Liberation Serif",
         "fonts-liberation2",
         {QStringLiteral("/usr/share/fonts/truetype/liberation2"),
          QStringLiteral("/usr/share/fonts/truetype/liberation")},
         {QStringLiteral("LiberationSans-Regular.ttf"), QStringLiteral("LiberationSans-Bold.ttf"),
          QStringLiteral("LiberationSans-Italic.ttf"), QStringLiteral("LiberationSans-BoldItalic.ttf"),
          QStringLiteral("LiberationMono-Regular.ttf"), QStringLiteral("LiberationMono-Bold.ttf"),
          QStringLiteral("LiberationSerif-Regular.ttf"), QStringLiteral("LiberationSerif-Bold.ttf")}},
        {"urw",
         "Nimbus Sans",
         "Nimbus Mono PS",
         "Nimbus Roman",
         "fonts-urw-base35",
         {QStringLiteral("/usr/share/fonts/opentype/urw-base35")},
         {QStringLiteral("NimbusSans-Regular.otf"), QStringLiteral("NimbusSans-Bold.otf"),
          QStringLiteral("NimbusSans-Italic.otf"), QStringLiteral("NimbusSans-BoldItalic.otf"),
          QStringLiteral("NimbusMonoPS-Regular.otf"), QStringLiteral("NimbusMonoPS-Bold.otf"),
          QStringLiteral("NimbusRoman-Regular.otf"), QStringLiteral("NimbusRoman-Bold.otf")}},
    };
    return setups;
}

const FontSetup* fontSetupNamed(const QString& name) {
    for (const FontSetup& s : fontSetups()) {
        // The comparison is exact and case-sensitive: "dejavu" is found, "DejaVu" gives null.
        if (name == QLatin1String(s.name))
            return &s;
    }
    return nullptr;
}

QString useFontSetup(const FontSetup& setup, const QString& dir) {
    const QString fonts = QDir(dir).filePath(QStringLiteral("fonts"));
    if (!QDir().mkpath(fonts))
        return QStringLiteral("cannot make %1").arg(fonts);
    // Holds one path per wanted file, with an empty one standing for a file not found, so the loop
    // below can tell that something is missing.
    QStringList wanted;
    for (const QString& file : setup.files)
        wanted << findFile(setup.folders, file);
    // The "dejavu" setup lists this file itself and ends up with 8 paths; the other two get it as
    // a ninth.
    if (!setup.files.contains(kFallbackFile))
        wanted << findFile({kDejaVu}, kFallbackFile);
    for (const QString& path : wanted) {
        if (path.isEmpty())
            return QStringLiteral(
                       "the fonts of setup \"%1\" are missing: install %2 (and fonts-dejavu-core), "
                       "as scripts/install-deps does")
                .arg(QLatin1String(setup.name), QLatin1String(setup.package));
        const QString link = QDir(fonts).filePath(QFileInfo(path).fileName());
        // A link that already leads to a file is kept, so a second call on the same directory does
        // not fail. A link whose target is gone counts as not existing, and making it again then
        // fails and is reported.
        if (!QFileInfo::exists(link) && !QFile::link(path, link))
            return QStringLiteral("cannot link %1").arg(link);
    }

    // No system configuration is included here, so the folder of links is the only font source.
    // The cache also lies under `dir`, apart from the user's own.
    QString conf = QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                  "<fontconfig>\n  <dir>%1</dir>\n  <cachedir>%2</cachedir>\n")
                       .arg(fonts, QDir(dir).filePath(QStringLiteral("cache")));
    // Generic names and common Windows families are redirected alike, so text that asks for Arial
    // or Tahoma is drawn in the setup's sans font.
    for (const char* family : {"Sans Serif", "sans-serif", "sans", "Arial", "Helvetica", "MS Sans Serif",
                               "MS Shell Dlg 2", "Tahoma", "Verdana"})
        conf += alias(QLatin1String(family), setup.sans);
    for (const char* family : {"monospace", "Monospace", "Courier New", "Courier"})
        conf += alias(QLatin1String(family), setup.mono);
    for (const char* family : {"serif", "Serif", "Times New Roman", "Times"})
        conf += alias(QLatin1String(family), setup.serif);
    // A family nobody knows draws in the setup's sans, not in whatever file
    // happens to sort first; and the rendering is the one desktops use.
    conf += QStringLiteral("  <match target=\"pattern\"><edit name=\"family\" mode=\"append_last\">"
                           "<string>%1</string></edit></match>\n")
                .arg(QLatin1String(setup.sans));
    conf += QStringLiteral("  <match target=\"font\">\n"
                           "    <edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>\n"
                           "    <edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>\n"
                           "    <edit name=\"hintstyle\" mode=\"assign\"><const>hintslight</const></edit>\n"
                           "    <edit name=\"rgba\" mode=\"assign\"><const>none</const></edit>\n"
                           "  </match>\n</fontconfig>\n");

    const QString path = QDir(dir).filePath(QStringLiteral("fonts.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(conf.toUtf8()) < 0)
        return QStringLiteral("cannot write %1").arg(path);
    // Closing flushes the buffered text, so the file is complete before the variable below points
    // to it.
    file.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(path));
    // What a desktop session may set would change sizes the setup fixes.
    for (const char* v : {"FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "QT_FONT_DPI", "QT_STYLE_OVERRIDE",
                          "QT_QPA_PLATFORMTHEME", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                          "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"})
        qunsetenv(v);
    return {};
}
