#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>

// Writes `bytes` as the file `name` (which may hold folders, made as needed)
// in `dir`. Returns its path; a file that could not be written fails the test.
inline QString writeFileIn(const QString& dir, const QString& name, const QByteArray& bytes) {
    const QString path = QDir(dir).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    const bool written = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    EXPECT_TRUE(written) << path.toStdString();
    return path;
}
