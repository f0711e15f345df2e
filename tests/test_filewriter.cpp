/*
 * Checks that writeFileAtomically replaces a file whole or leaves its earlier content, and applies
 * the access asked for. Each row writes an earlier file, fills a small mounted disk when the row
 * says it won't fit, writes again, then checks the result, the content, the leftover files and the
 * group and other read bits.
 */
#include "core/FileWriter.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace korvane;
using namespace korvane::test;

namespace {
// Returns an empty array when the file cannot be opened.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// Every file the program writes goes through one writer: whole or not at all, with the access it asks.
class TestFileWriter : public QObject
{
    Q_OBJECT
private slots:
    void wholeOrNotAtAll_data();
    void wholeOrNotAtAll();
};

void TestFileWriter::wholeOrNotAtAll_data()
{
    QTest::addColumn<FileAccess>("access");
    QTest::addColumn<int>("kibibytes");
    QTest::addColumn<bool>("fits");

    QTest::newRow("the user's file") << FileAccess::Usual << 64 << true;
    QTest::newRow("the program's own file") << FileAccess::OwnerOnly << 64 << true;
    // Small enough to wait in a write buffer: the disk refuses it only when the buffer is flushed.
    QTest::newRow("the user's file, on a full disk") << FileAccess::Usual << 2 << false;
    QTest::newRow("the program's own file, on a full disk") << FileAccess::OwnerOnly << 2 << false;
}

void TestFileWriter::wholeOrNotAtAll()
{
    QFETCH(FileAccess, access);
    QFETCH(int, kibibytes);
    QFETCH(bool, fits);
    QTemporaryDir folder;
    // Every row needs a small disk mounted over the temporary folder, so all of them skip when
    // mounting fails.
    SmallDisk disk(folder.path(), 256);
    if (!disk.mounted())
        QSKIP("mounting a small disk takes root");
    const QString path = folder.filePath(QStringLiteral("file"));
    const QByteArray earlier(1000, 'e');
    QVERIFY(writeFileAtomically(path, earlier, access));
    if (!fits)
        QVERIFY(fillDisk(folder.path()));
    const QByteArray bytes(kibibytes * 1024, 'n');
    // With umask 022, the group and other read bits come only from the access asked for, not from
    // the runner's own umask, which is restored right after.
    const ::mode_t umaskWas = ::umask(022);
    const Expected<> written = writeFileAtomically(path, bytes, access);
    ::umask(umaskWas);

    QCOMPARE(written.ok(), fits);
    // A failed write leaves the 1000 earlier bytes untouched.
    QCOMPARE(contents(path), fits ? bytes : earlier);
    if (!fits)
        QVERIFY2(written.error().contains(path), qPrintable(written.error()));
    // No temporary file stays beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             fits ? QStringList({"file"}) : QStringList({"file", "filler"}));
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             access == FileAccess::OwnerOnly ? QFileDevice::Permissions()
                                            : QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

QTEST_GUILESS_MAIN(TestFileWriter)
#include "test_filewriter.moc"
