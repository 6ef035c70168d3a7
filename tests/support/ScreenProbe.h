#pragma once
// Tests that need a screen of their own size or scale. The screens and the
// scale of a process are fixed when its application starts, so such a test
// runs this test executable again, on an offscreen screen as large as it asks,
// with only the probe tests it names; those skip when run any other way.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace screenprobe {

// Set in the environment of a probe run.
inline constexpr char kVariable[] = "LUMAROTH_SCREEN_PROBE";

// Whether this process is a probe run (else a probe test skips).
bool isProbe();

struct Screen {
    int width;
    int height;
    // QT_SCALE_FACTOR of the run.
    const char* scale = "1";
};

struct Result {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
    // Every test the filter named ran and passed.
    bool passed() const;
};

// Runs the tests that `filter` names (a --gtest_filter) in a child process on
// `screen`; `extra` adds to the child's environment.
Result run(const QString& filter, const Screen& screen, const QProcessEnvironment& extra = {},
           int timeoutMs = 180000);

} // namespace screenprobe
