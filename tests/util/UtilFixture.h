/*
 * Points the application support directory at a temporary folder and sets a user ID on the shared
 * client state before the test body runs, then puts the old folder back and clears the ID. Both
 * settings live outside the fixture, so they would carry over into later tests without the
 * teardown.
 */
#pragma once

#include "core/AppFolder.h"
#include "core/GKClientState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace velune::test {

// A fresh application folder and a signed-in user for each test; restored afterwards.
class UtilFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Read before the override below, or teardown would put back the temporary path.
        m_previousFolder = applicationSupportDirectory();
        setApplicationSupportDirectory(m_dir.path());
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
    }
    void TearDown() override
    {
        GKClientState::shareInstance().setUserID(QString());
        setApplicationSupportDirectory(m_previousFolder);
    }

    QString app() const { return m_dir.path(); }
    QString appPath(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }

    // A failed assertion leaves only this helper; the calling test goes on.
    static void touch(const QString& path, qint64 size = 0)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        if (size > 0) {
            ASSERT_TRUE(f.resize(size)); // sparse: a large size costs no disk
        }
    }

    QTemporaryDir m_dir;
    QString m_previousFolder;
};

} // namespace velune::test
