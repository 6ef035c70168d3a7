/*
 * Runs chosen tests of this same executable in a child process whose offscreen screen a temporary
 * JSON file describes. run() marks the child's environment, which makes isProbe() true there, and
 * gathers its output while the event loop turns. A failure before the child starts leaves finished
 * false and the reason in output.
 */
#include "support/ScreenProbe.h"

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace screenprobe {

bool isProbe() {
    return !qEnvironmentVariableIsEmpty(kVariable);
}

// GoogleTest also exits with 0 when tests skip, so the output is searched for the skip mark too.
bool Result::passed() const {
    return finished && exitCode == 0 && output.contains("[  PASSED  ]") && !output.contains("[  FAILED  ]") &&
           !output.contains("[  SKIPPED ]");
}

Result run(const QString& filter, const Screen& screen, const QProcessEnvironment& extra, int timeoutMs) {
    Result result;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        result.output = "no temporary folder for the screen's description";
        return result;
    }
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral("{\"screens\": [{\"name\": \"desktop\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                  "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                       .arg(screen.width)
                       .arg(screen.height)
                       .toUtf8()) < 0) {
        result.output = "cannot write the screen's description";
        return result;
    }
    // Closing flushes the buffered text, which the child must find on disk.
    file.close();

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(screen.scale));
    // Inherited, it would have the child write its report where this process writes its own.
    env.remove(QStringLiteral("GTEST_OUTPUT"));
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    // The -platform argument wins over the QT_QPA_PLATFORM that the test entry sets.
    probe.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("-platform"), QStringLiteral("offscreen:configfile=") + config,
                 QStringLiteral("--gtest_filter=") + filter});
    if (!probe.waitForStarted(10000)) {
        result.output = "the probe did not start";
        return result;
    }
    result.finished = waitUntil(
        [&] {
            result.output += probe.readAll();
            return probe.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!result.finished) {
        probe.kill();
        probe.waitForFinished(5000);
    }
    result.output += probe.readAll();
    // A crash or the kill above gives -1, so it cannot pass for a clean exit.
    result.exitCode = probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    return result;
}

} // namespace screenprobe
