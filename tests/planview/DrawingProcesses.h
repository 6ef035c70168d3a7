#pragma once

#include "picturedraw/PictureBounds.h"
#include "planview/PictureDrawer.h"
#include "support/ChildProcesses.h"
#include "support/StandInPrograms.h"
#include "support/WaitUntil.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <csignal>
#include <cstddef>
#include <cstring>

// The drawing processes this test program has started, as the kernel sees
// them: each is its child until it has been let go of.
struct DrawingChildren {
    int count = 0;   // those that exist, ended ones not yet let go of included
    int zombies = 0; // ended and not let go of
};

// The pids of the drawing processes this test program has started and not
// yet let go of: every child whose name is the drawing program's.
inline QList<qint64> drawingChildPids() {
    return childPidsOf(QByteArray(picturedraw::kProgramName));
}

inline DrawingChildren drawingChildren() {
    DrawingChildren found;
    for (const qint64 pid : drawingChildPids()) {
        const QList<QByteArray> fields = statAfterName(pid);
        if (fields.isEmpty())
            continue;
        ++found.count;
        if (fields.first() == "Z")
            ++found.zombies;
    }
    return found;
}

// The nice value of a process, as the kernel has it.
inline int niceOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -100;
    const QByteArray text = stat.readAll();
    // Fields after the name: state is the 3rd, nice the 19th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 16 ? fields.at(16).toInt() : -100;
}

// A drawing program played by a shell script named as the real one, for what
// the real one cannot be made to do on demand. It says what every file is
// (`stampBytes` bytes, written at `stampNs`) without looking at it, and
// answers each request with a picture of one red pixel, or, asked to draw a
// file only if it is no longer as that stamp says, with "unchanged". Asked
// to draw a file whose name holds "endless", it draws without end; one whose
// name holds "crash", its process dies. Over a file whose name holds
// "stuck" it hangs as a process held in the kernel by a share that stopped
// answering: it never answers, and the SIGTERM that a test has the drawer
// send in place of SIGKILL does not end it (nothing can make a process ignore
// SIGKILL; a process held in the kernel merely does not act on it yet). It
// ends when the test kills it, as such a process does once its share
// answers. Once a file named "answers" is in `dir` (`shareAnswers`), the
// share answers: a "stuck" file is drawn as any other. An end asked for
// before it knows what the file is takes effect once it does, as though the
// file had been looked at at once. With `holdAfterStamp` it says what each
// file is and then draws without end, as a share that answers a file's name
// and holds its reads. With `replacedEachRequest` every request finds
// another file there, as a file replaced again and again, never unchanged.
// Every request's header is appended to "requests" in `dir`, and its path,
// one a line, to "asked".
//
// The drawing processes run nicer than the station, and a loaded machine
// gives them little time: each request costs the shell three programs (the
// header, its numbers, the path), and it writes every other byte itself.
inline QString standInDrawer(const QString& dir, qint64 stampBytes = 4242, qint64 stampNs = 1234567890123,
                             bool holdAfterStamp = false, bool replacedEachRequest = false) {
    auto bytes = [](const auto& value) {
        return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
    };
    // printf's escapes of raw bytes, for a format.
    auto escaped = [](const QByteArray& raw) {
        QByteArray out;
        for (const char c : raw)
            out += '\\' + QByteArray::number(quint8(c), 8).rightJustified(3, '0');
        return out;
    };
    // The request's header, as od gives it: one unsigned 32-bit number for
    // each four bytes, the first one $1.
    constexpr int kWords = int(sizeof(picturedraw::Request) / 4);
    auto word = [](size_t offset) { return "${" + QByteArray::number(qulonglong(offset / 4 + 1)) + "}"; };
    auto low = [](qint64 v) { return QByteArray::number(quint64(v) & 0xFFFFFFFFu); };
    auto high = [](qint64 v) { return QByteArray::number(quint64(v) >> 32); };
    // w N: appends printf's escapes of the four bytes of the 32-bit number
    // N, lowest first, to $f.
    const QByteArray table =
        "w() { n=$1; for k in 1 2 3 4; do b=$((n % 256)); f=\"$f\\\\$((b / 64))$((b / 8 % 8))$((b % 8))\"; "
        "n=$((n / 256)); done; }\n";
    // The request's id, which stands at bytes 8 to 16 of every message.
    const QByteArray id = "f=; w " + word(offsetof(picturedraw::Request, id)) + "; w " +
                          word(offsetof(picturedraw::Request, id) + 4) + "; id=$f\n";
    auto withId = [&](const QByteArray& message) {
        return "  printf '" + escaped(message.left(8)) + "'\"$id\"'" + escaped(message.mid(16)) + "'\n";
    };
    picturedraw::Stamp stamp;
    stamp.file.bytes = stampBytes;
    stamp.file.modifiedNs = stampNs;
    picturedraw::Reply drawn;
    drawn.drawn = picturedraw::Reply::kPixels;
    drawn.width = drawn.height = 1;
    drawn.naturalWidth = drawn.naturalHeight = 1;
    picturedraw::Reply unchanged;
    unchanged.drawn = picturedraw::Reply::kUnchanged;
    const quint32 redPixel = 0xFFFF0000;
    // Whether the request asks to draw only if the file is no longer as this stand-in says it is.
    const QByteArray asSaid =
        replacedEachRequest
            ? QByteArray("false")
            : "[ " + word(offsetof(picturedraw::Request, ifChanged)) + " -eq 1 ] && [ " +
                  word(offsetof(picturedraw::Request, stampBytes)) + " -eq " + low(stampBytes) + " ] && [ " +
                  word(offsetof(picturedraw::Request, stampBytes) + 4) + " -eq " + high(stampBytes) +
                  " ] && [ " + word(offsetof(picturedraw::Request, stampModifiedNs)) + " -eq " +
                  low(stampNs) + " ] && [ " + word(offsetof(picturedraw::Request, stampModifiedNs) + 4) +
                  " -eq " + high(stampNs) + " ]";
    // The stamp; one replaced at each request is written at this process's
    // id and its count of requests.
    constexpr size_t kModified = offsetof(picturedraw::Stamp, file) + offsetof(FileStamp, modifiedNs);
    const QByteArray saidStamp = replacedEachRequest
                                     ? "  asked=$((asked + 1)); f=; w $asked; w $$\n"
                                       "  printf '" +
                                           escaped(bytes(stamp).left(8)) + "'\"$id\"'" +
                                           escaped(bytes(stamp).mid(16, kModified - 16)) + "'\"$f\"'" +
                                           escaped(bytes(stamp).mid(kModified + 8)) + "'\n"
                                     : withId(bytes(stamp));
    const QByteArray drawing =
        "    case \"$path\" in *endless*) exec sleep 600 ;; *crash*) kill -SEGV $$ ;; esac\n";
    const QByteArray script = "dir='" + QFile::encodeName(dir) + "'\n" + table + "printf '" +
                              escaped(bytes(picturedraw::kReady)) +
                              "'\n"
                              "asked=0\n"
                              "while :; do\n"
                              // A held process is held from its first look at the file: an end
                              // asked for while the shell finds out what the file is waits for that.
                              "  set -- $(head -c " +
                              QByteArray::number(sizeof(picturedraw::Request)) +
                              " | od -An -tu4 -v)\n"
                              "  term=; trap 'term=1' TERM\n"
                              "  [ $# -eq " +
                              QByteArray::number(kWords) +
                              " ] || exit 0\n"
                              "  f=; for v in \"$@\"; do w $v; done; printf \"$f\" >> \"$dir/requests\"\n"
                              "  " +
                              id + "  path=$(head -c " + word(offsetof(picturedraw::Request, pathBytes)) +
                              ")\n"
                              "  printf '%s\\n' \"$path\" >> \"$dir/asked\"\n"
                              "  case \"$path\" in *stuck*) [ -e \"$dir/answers\" ] || { trap '' TERM; "
                              "while kill -0 $PPID 2>/dev/null; do sleep 1; done; exit 0; } ;; esac\n"
                              "  trap - TERM; [ -z \"$term\" ] || exit 143\n" +
                              saidStamp + (holdAfterStamp ? "  exec sleep 600\n" : "") + "  if " + asSaid +
                              "; then\n" + withId(bytes(unchanged)) + "  else\n" + drawing +
                              withId(bytes(drawn)) + "  printf '" + escaped(bytes(redPixel)) +
                              "'\n"
                              "  fi\n"
                              "done\n";
    return writeShellProgram(dir, QLatin1String(picturedraw::kProgramName), script);
}

// The share the stand-in drawer hangs over answers from now on, for the
// processes waiting for work as for those started later.
inline bool shareAnswers(const QString& dir) {
    QFile flag(QDir(dir).filePath(QStringLiteral("answers")));
    return flag.open(QIODevice::WriteOnly);
}

// The request headers the stand-in drawer was sent, in order.
inline QList<picturedraw::Request> standInRequests(const QString& dir) {
    QFile f(QDir(dir).filePath(QStringLiteral("requests")));
    QList<picturedraw::Request> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray all = f.readAll();
    for (qsizetype at = 0; at + qsizetype(sizeof(picturedraw::Request)) <= all.size();
         at += sizeof(picturedraw::Request)) {
        picturedraw::Request r;
        std::memcpy(&r, all.constData() + at, sizeof r);
        out.append(r);
    }
    return out;
}

// A drawing program played by a shell script named as the real one: it says
// it is ready, takes a request's header, and then does what `then` says.
inline QString scriptedDrawer(const QString& dir, const QByteArray& then) {
    const QByteArray script = printfLine(QByteArray(reinterpret_cast<const char*>(&picturedraw::kReady),
                                                    sizeof picturedraw::kReady)) +
                              "head -c " + QByteArray::number(sizeof(picturedraw::Request)) +
                              " >/dev/null\n" + then + "\n";
    return writeShellProgram(dir, QLatin1String(picturedraw::kProgramName), script);
}

// Ends the drawer's processes while they wait for work, as they end when the
// drawing program is moved away and back: the next drawing starts a process
// of whatever program stands there then.
inline bool endIdleDrawingProcesses(PictureDrawer& drawer) {
    if (drawer.pending() != 0)
        return false;
    for (const qint64 pid : drawer.processIds())
        ::kill(pid_t(pid), SIGKILL);
    return waitUntil([&] { return drawer.processes() == 0; }, 10000);
}
