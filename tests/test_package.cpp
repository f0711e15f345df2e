// The Debian package that the install rules make, as a user gets it: its name and fields, the files in it
// and where they lie, its desktop entry and metainfo as the freedesktop tools judge them, the package as
// lintian judges it, and the program unpacked from it, started through the menu's launcher or from a
// terminal, on this display, with the plugins it loads there named in its dependencies.
//
// Runs under scripts/with-sound, so that the capture sound really plays, and after the package_build test,
// which makes the package.

#include "tests/support/EventWait.h"
#include "tests/support/HttpServer.h"
#include "tests/support/JpegInspector.h"
#include "tests/support/TestMain.h"
#include "tests/support/X11Tool.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstdlib>

using namespace korvane::test;

namespace {

const QString MainWindowTitle = QStringLiteral("Korvane v1.0 beta");

// Runs a command to its end and returns its exit code (-1 when it did not end by itself); what it printed
// on either channel goes to `output`.
int run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(120000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A field of a package's control file.
QString controlField(const QString& package, const QString& name)
{
    QString value;
    run("dpkg-deb", {"--field", package, name}, &value);
    return value.trimmed();
}

// The packages a relation field names, alternatives included, without versions or architectures.
QStringList packagesNamed(const QString& relations)
{
    QStringList names;
    for (const QString& alternative : relations.split(QRegularExpression("[,|]"), Qt::SkipEmptyParts))
        names << alternative.trimmed().section(' ', 0, 0).section(':', 0, 0);
    return names;
}

// The Qt plugins, and GStreamer's should Qt Multimedia ever load them, mapped into a running process.
QStringList pluginsLoadedBy(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList plugins;
    const QRegularExpression plugin(QStringLiteral("(/\\S+/(qt6/plugins|gstreamer-1\\.0)/\\S+\\.so)$"));
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch found = plugin.match(QString::fromUtf8(line));
        if (found.hasMatch() && !plugins.contains(found.captured(1)))
            plugins << found.captured(1);
    }
    return plugins;
}

// The keys of the [Desktop Entry] group of a desktop entry file.
QHash<QString, QString> desktopEntry(const QString& path)
{
    QFile file(path);
    QHash<QString, QString> keys;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    QString group;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('['))
            group = line.trimmed();
        else if (group == "[Desktop Entry]" && line.contains('='))
            keys.insert(line.section('=', 0, 0).trimmed(), line.section('=', 1).trimmed());
    }
    return keys;
}

// The text of the first element of that name in an XML file.
QString xmlElement(const QString& path, const QString& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == name)
            return xml.readElementText();
    }
    return {};
}

// The program's visible windows whose title matches `title` (a regular expression), newest last.
QList<WId> windowsOf(qint64 pid, const QString& title)
{
    QList<WId> windows;
    const QString found = x11(QStringLiteral("xdotool"), {"search", "--all", "--onlyvisible", "--pid",
                                                          QString::number(pid), "--name", title});
    for (const QString& id : found.split('\n', Qt::SkipEmptyParts))
        windows << id.toULongLong();
    return windows;
}

WId mainWindowOf(qint64 pid)
{
    WId window = 0;
    (void)waitInEventLoop(
        [&] {
            const QList<WId> windows = windowsOf(pid, '^' + MainWindowTitle + '$');
            window = windows.isEmpty() ? 0 : windows.first();
            return window != 0;
        },
        60000);
    return window;
}

// The icons a window offers the desktop (_NET_WM_ICON), by width.
QHash<int, QImage> windowIcons(WId window)
{
    // xprop reads 64 KiB of a property unless told more: not all of the 256-pixel icon.
    const QString answer =
        x11(QStringLiteral("xprop"), {"-len", "16777216", "-notype", "-id", QString::number(window), "-f",
                                      "_NET_WM_ICON", "32c", "=$0+\\n", "_NET_WM_ICON"});
    // "_NET_WM_ICON=16, 16, argb, argb, ..., 32, 32, argb, ..."
    const QStringList values = answer.section('=', 1).split(',', Qt::SkipEmptyParts);
    QHash<int, QImage> icons;
    for (qsizetype at = 0; at + 2 <= values.size();) {
        const int width = values.at(at).trimmed().toInt();
        const int height = values.at(at + 1).trimmed().toInt();
        at += 2;
        if (width <= 0 || height <= 0 || at + qsizetype(width) * height > values.size())
            break;
        QImage icon(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                icon.setPixel(x, y, values.at(at++).trimmed().toUInt());
        }
        icons.insert(width, icon);
    }
    return icons;
}

// The class part of a window's WM_CLASS, which desktops match with StartupWMClass.
QString windowClass(WId window)
{
    const QString answer =
        x11(QStringLiteral("xprop"), {"-notype", "-id", QString::number(window), "WM_CLASS"});
    // WM_CLASS = "instance", "Class"
    return answer.section('"', 3, 3);
}

// A click of the left button at a position of the window's client area; `count` clicks select a line.
void clickAt(WId window, const QPoint& at, int count = 1)
{
    x11(QStringLiteral("xdotool"),
        {"mousemove", "--window", QString::number(window), QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(300);
    x11(QStringLiteral("xdotool"), {"click", "--repeat", QString::number(count), "1"});
    QTest::qWait(300);
}

void type(const QString& text)
{
    x11(QStringLiteral("xdotool"), {"type", "--delay", "20", text});
}

// The loudest sample of raw signed 16-bit little-endian sound.
int peak(const QByteArray& sound)
{
    int loudest = 0;
    for (qsizetype at = 0; at + 1 < sound.size(); at += 2) {
        const qint16 sample = qint16(quint8(sound.at(at)) | (quint8(sound.at(at + 1)) << 8));
        loudest = std::max(loudest, std::abs(int(sample)));
    }
    return loudest;
}

// The program unpacked from the package, running with a home folder of the test's; ended when destroyed.
class RunningProgram
{
public:
    // `home` stands for the user's home: the program's settings, browser profile and cache go there too.
    RunningProgram(const QString& executable, const QString& home, const QString& folder,
                   const QString& path = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/.config");
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + "/.local/share");
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + "/.cache");
        if (!path.isEmpty())
            environment.insert(QStringLiteral("PATH"), path);
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(folder);
        m_process.start(executable, QStringList());
    }

    ~RunningProgram()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }

    qint64 pid() const { return m_process.processId(); }
    // The folder the program runs in.
    QString folder() const
    {
        return QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid())).canonicalFilePath();
    }

private:
    QProcess m_process;
};

// Positions inside the main window's client area, from its layout.
const QPoint MonitorTab(175, 20);
const QPoint AddressBox(270, 497);      // Edit3
const QPoint OpenButton(478, 498);      // Button1
const QPoint SaveButton(59, 524);       // Button4
const QPoint PageOpenTimeBox(461, 527); // edt2
const QPoint StartButton(316, 557);     // Button2

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void namedDescribedAndInstallable();
    void filesLieWhereTheDesktopLooks();
    void desktopEntryAndMetainfoPassTheirValidators();
    void passesLintian();
    void startsInTheFolderOfItsSnapshots_data();
    void startsInTheFolderOfItsSnapshots();
    void windowShowsTheIconAndClassOfItsEntry();
    void tickFromTheMenuSavesIntoPicturesAndPlaysTheSound();
    void dependsOnEveryPluginATickLoads();

private:
    QString installed(const QString& path) const { return m_prefix + '/' + path; }
    // The launcher that the desktop entry starts, inside the unpacked package.
    QString launcher() const { return m_root.path() + m_entry.value("Exec"); }

    QString m_package;
    QTemporaryDir m_root;
    QString m_prefix;
    QString m_appId;
    QHash<QString, QString> m_entry;
    // The plugins that the program loaded by the end of a real tick.
    QStringList m_pluginsOfATick;
};

void TestPackage::initTestCase()
{
    QString architecture;
    QCOMPARE(run("dpkg", {"--print-architecture"}, &architecture), 0);
    m_package =
        QStringLiteral(KORVANE_PACKAGE_DIR "/korvane_" KORVANE_VERSION "_%1.deb").arg(architecture.trimmed());
    QVERIFY2(QFileInfo(m_package).isFile(), qPrintable("no package " + m_package));
    QVERIFY(m_root.isValid());
    QString report;
    QVERIFY2(run("dpkg-deb", {"-x", m_package, m_root.path()}, &report) == 0, qPrintable(report));
    m_prefix = m_root.path() + KORVANE_INSTALL_PREFIX;
    // The id the program gives itself names its entry, icon and metainfo.
    m_appId = QGuiApplication::desktopFileName();
    QVERIFY(!m_appId.isEmpty());
    m_entry = desktopEntry(installed("share/applications/" + m_appId + ".desktop"));
    QVERIFY2(!m_entry.isEmpty(), "no desktop entry named after the program's id");
}

void TestPackage::namedDescribedAndInstallable()
{
    auto field = [this](const QString& name) { return controlField(m_package, name); };
    QCOMPARE(field("Package"), QStringLiteral("korvane"));
    QVERIFY(!field("Maintainer").isEmpty());
    QVERIFY(!field("Section").isEmpty());
    // A summary line and a long description under it.
    QVERIFY(field("Description").contains('\n'));

    const QString depends = field("Depends");
    // Found by dpkg-shlibdeps in the program file, not listed by hand.
    QVERIFY2(depends.contains("libqt6webenginewidgets6") && depends.contains("libjpeg62-turbo"),
             qPrintable(depends));
    // What the program needs at run time without linking it: its window's fonts and the sound server.
    for (const char* needed : {"fonts-wqy-microhei", "fonts-wine", "pulseaudio | pipewire-pulse"})
        QVERIFY2(depends.contains(needed), qPrintable(depends));

    // apt finds every package it depends on.
    QString report;
    QVERIFY2(run("apt-get", {"--simulate", "install", m_package}, &report) == 0 &&
                 report.contains("Inst korvane "),
             qPrintable(report));
}

void TestPackage::filesLieWhereTheDesktopLooks()
{
    const QString program = installed("lib/korvane/korvane");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    // The cycle plays the sound beside the program file.
    QFile sound(installed("lib/korvane/l.wav"));
    QVERIFY(sound.open(QIODevice::ReadOnly));
    const QByteArray header = sound.read(12);
    QVERIFY(header.startsWith("RIFF") && header.endsWith("WAVE"));
    // A link that stays inside the package, wherever it is unpacked.
    const QFileInfo link(installed("bin/korvane"));
    QVERIFY(link.isSymLink());
    QCOMPARE(link.canonicalFilePath(), QFileInfo(program).canonicalFilePath());
    QVERIFY2(QFileInfo(launcher()).isExecutable(), qPrintable("the entry starts " + m_entry.value("Exec")));
    QCOMPARE(QFileInfo(launcher()).canonicalPath(), QFileInfo(program).canonicalPath());

    QVERIFY(QFileInfo(installed("share/applications/" + m_appId + ".desktop")).isFile());
    QVERIFY(QFileInfo(installed("share/metainfo/" + m_appId + ".metainfo.xml")).isFile());
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString icon =
            installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(m_appId));
        QCOMPARE(QImage(icon).size(), QSize(size, size));
    }
    QFile scalable(installed("share/icons/hicolor/scalable/apps/" + m_appId + ".svg"));
    QVERIFY(scalable.open(QIODevice::ReadOnly));
    QVERIFY(scalable.readAll().contains("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    QVERIFY(QFileInfo(installed("share/doc/korvane/README.md")).isFile());
    QVERIFY(QFileInfo(installed("share/doc/korvane/LICENSE")).isFile());
}

void TestPackage::desktopEntryAndMetainfoPassTheirValidators()
{
    const QString entry = installed("share/applications/" + m_appId + ".desktop");
    QString report;
    // The validator of the platform the package is for, Debian 12's (0.26): not a word of it.
    QVERIFY2(run("desktop-file-validate", {entry}, &report) == 0 && report.trimmed().isEmpty(),
             qPrintable(report));
    QCOMPARE(m_entry.value("Icon"), m_appId);

    const QString metainfo = installed("share/metainfo/" + m_appId + ".metainfo.xml");
    QVERIFY2(run("appstreamcli", {"validate", "--no-net", metainfo}, &report) == 0, qPrintable(report));
    QCOMPARE(xmlElement(metainfo, "id"), m_appId);
    QCOMPARE(xmlElement(metainfo, "launchable"), m_appId + ".desktop");
}

void TestPackage::passesLintian()
{
    // Debian's own judgement of the package: no error and no warning, but those the package overrides,
    // each with its reason, in usr/share/lintian/overrides/korvane.
    QString report;
    const int status =
        run("lintian", {"--fail-on", "error,warning", "--tag-display-limit", "0", m_package}, &report);
    report.remove(QStringLiteral("running with root privileges is not recommended!\n"));
    QVERIFY2(status == 0 &&
                 !report.contains(QRegularExpression("^[EW]: ", QRegularExpression::MultilineOption)),
             qPrintable(report));
}

void TestPackage::startsInTheFolderOfItsSnapshots_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<QByteArray>("userDirs"); // the user's user-dirs.dirs; none when empty
    QTest::addColumn<bool>("withoutXdgUserDir");
    QTest::addColumn<bool>("picturesIsAFile");
    QTest::addColumn<QString>("folder"); // where the program runs, under the home folder
    QTest::addColumn<bool>("tupianMade");

    const QByteArray bilder = "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    QTest::newRow("menu: the Pictures of a new home")
        << true << QByteArray() << false << false << "Pictures/Korvane" << true;
    QTest::newRow("menu: the Pictures the user set")
        << true << bilder << false << false << "Bilder/Korvane" << true;
    QTest::newRow("menu: ~/Pictures without xdg-user-dir")
        << true << bilder << true << false << "Pictures/Korvane" << true;
    QTest::newRow("menu: home when Pictures cannot be made")
        << true << QByteArray() << false << true << "" << false;
    QTest::newRow("terminal: its current folder")
        << false << QByteArray() << false << false << "work" << false;
}

void TestPackage::startsInTheFolderOfItsSnapshots()
{
    QFETCH(bool, fromMenu);
    QFETCH(QByteArray, userDirs);
    QFETCH(bool, withoutXdgUserDir);
    QFETCH(bool, picturesIsAFile);
    QFETCH(QString, folder);
    QFETCH(bool, tupianMade);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QDir homeDir(home.path());
    QVERIFY(homeDir.mkpath(".config") && homeDir.mkpath("work"));
    if (!userDirs.isEmpty()) {
        QFile dirs(home.filePath(".config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly) && dirs.write(userDirs) == userDirs.size());
    }
    if (picturesIsAFile) {
        QFile pictures(home.filePath("Pictures"));
        QVERIFY(pictures.open(QIODevice::WriteOnly));
    }
    // Every tool of the system's, but xdg-user-dir.
    QTemporaryDir tools;
    if (withoutXdgUserDir) {
        for (const QFileInfo& tool : QDir("/usr/bin").entryInfoList(QDir::Files | QDir::System)) {
            if (tool.fileName() != "xdg-user-dir")
                QVERIFY(QFile::link(tool.filePath(), tools.filePath(tool.fileName())));
        }
    }

    RunningProgram program(fromMenu ? launcher() : installed("bin/korvane"), home.path(),
                           home.filePath("work"), withoutXdgUserDir ? tools.path() : QString());
    QVERIFY(mainWindowOf(program.pid()) != 0);
    const QString expected = QDir::cleanPath(home.path() + '/' + folder);
    QCOMPARE(program.folder(), QDir(expected).canonicalPath());
    QCOMPARE(QFileInfo(expected + "/tupian").isDir(), tupianMade);
    if (!fromMenu)
        QVERIFY(!QFileInfo::exists(home.filePath("Pictures")));
}

void TestPackage::windowShowsTheIconAndClassOfItsEntry()
{
    QTemporaryDir home;
    RunningProgram program(launcher(), home.path(), home.path());
    const WId window = mainWindowOf(program.pid());
    QVERIFY(window != 0);

    // The desktop ties the window to its entry, and so to the entry's name and icon, by this class.
    QCOMPARE(windowClass(window), m_entry.value("StartupWMClass"));
    // The program's multi-size icon, the same pictures as the icons the menu shows.
    const QHash<int, QImage> icons = windowIcons(window);
    QList<int> sizes = icons.keys();
    std::sort(sizes.begin(), sizes.end());
    QCOMPARE(sizes, QList<int>({16, 32, 48, 128, 256}));
    for (int size : sizes) {
        const QImage themed(
            installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(m_appId)));
        // Qt keeps the pictures premultiplied; the edges' partly transparent pixels come back rounded so.
        const QImage expected = themed.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                    .convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(icons.value(size) == expected, qPrintable(QStringLiteral("the %1-pixel icon").arg(size)));
    }
}

void TestPackage::tickFromTheMenuSavesIntoPicturesAndPlaysTheSound()
{
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run under scripts/with-sound, so that sound can play");
    HttpServer site;
    QVERIFY(site.listen());
    site.setPage("/earnings", {200, "text/html; charset=utf-8",
                               "<html><body style='margin:0;background:#1e90ff'>&yen; 12.50</body></html>"});
    QTemporaryDir home;
    QTemporaryDir recording;
    RunningProgram program(launcher(), home.path(), "/");
    const WId window = mainWindowOf(program.pid());
    QVERIFY(window != 0);

    // What the silent sink plays, from before the start until after the tick.
    QProcess recorder;
    recorder.setStandardOutputFile(recording.filePath("sound.raw"));
    recorder.start("parec",
                   {"--device=@DEFAULT_MONITOR@", "--raw", "--format=s16le", "--channels=1", "--rate=22050"});
    QVERIFY(recorder.waitForStarted());

    // The steps of a user: open the page, save the coordinates, a page-open time of 10 s, start.
    x11("xdotool", {"windowactivate", "--sync", QString::number(window)});
    clickAt(window, MonitorTab);
    clickAt(window, AddressBox, 3);
    type(site.url("/earnings"));
    clickAt(window, OpenButton);
    QList<WId> box;
    QVERIFY(waitInEventLoop([&] { return !(box = windowsOf(program.pid(), "^Korvane$")).isEmpty(); }, 10000));
    x11("xdotool", {"windowactivate", "--sync", QString::number(box.first()), "key", "Return"});
    QTRY_VERIFY(windowsOf(program.pid(), "^Korvane$").isEmpty());
    QTRY_VERIFY(site.hitCount("/earnings") >= 1);
    QTest::qWait(2000);
    clickAt(window, SaveButton);
    clickAt(window, PageOpenTimeBox, 3);
    type("10");
    clickAt(window, StartButton);

    // The first tick comes 30 s after the start and takes about 14 s.
    const QDir tupian(home.filePath("Pictures/Korvane/tupian"));
    QVERIFY(waitInEventLoop([&] { return !tupian.entryList(QDir::Files).isEmpty(); }, 90000));
    // The sound plays a second after the snapshot, and lasts a third of a second.
    QTest::qWait(3000);
    recorder.terminate();
    QVERIFY(recorder.waitForFinished());

    const QStringList snapshots = tupian.entryList(QDir::Files);
    QCOMPARE(snapshots.size(), 1);
    QVERIFY(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\.jpg$").match(snapshots.first()).hasMatch());
    QFile snapshot(tupian.filePath(snapshots.first()));
    QVERIFY(snapshot.open(QIODevice::ReadOnly));
    const std::optional<JpegFacts> facts = inspectJpeg(snapshot.readAll());
    QVERIFY(facts);
    // The page's colour, a little off after JPEG.
    const QColor middle = facts->pixels.pixelColor(facts->width / 2, facts->height / 2);
    QVERIFY2(std::abs(middle.red() - 0x1e) < 12 && std::abs(middle.green() - 0x90) < 12 &&
                 std::abs(middle.blue() - 0xff) < 12,
             qPrintable(middle.name()));
    QVERIFY(site.hitCount("/earnings") >= 2);
    // No error box on the way.
    QVERIFY(windowsOf(program.pid(), "^Korvane$").isEmpty());

    // The chime from beside the program really played; a beep would not reach the sound server.
    QFile sound(recording.filePath("sound.raw"));
    QVERIFY(sound.open(QIODevice::ReadOnly));
    QVERIFY2(peak(sound.readAll()) > 4000, "the capture sound did not play");

    m_pluginsOfATick = pluginsLoadedBy(program.pid());
}

// dpkg-shlibdeps sees only the libraries the program links, not the plugins Qt loads: each plugin that a
// real tick loaded comes from a package the package depends on.
void TestPackage::dependsOnEveryPluginATickLoads()
{
    const QStringList plugins = m_pluginsOfATick;
    QVERIFY2(!plugins.isEmpty(), "runs after a tick from the menu");
    // The tick drew on X11, recorded into the history and showed the snapshot. (Qt Multimedia plays the
    // sound through PulseAudio itself, with no plugin.)
    for (const char* used : {"/qt6/plugins/platforms/libqxcb.so", "/qt6/plugins/sqldrivers/libqsqlite.so",
                             "/qt6/plugins/imageformats/libqjpeg.so"})
        QVERIFY2(plugins.filter(used).size() == 1, qPrintable(plugins.join('\n')));

    QString owners;
    QVERIFY2(run("dpkg", QStringList{"-S"} + plugins, &owners) == 0, qPrintable(owners));
    const QStringList depends = packagesNamed(controlField(m_package, "Depends"));
    QStringList missing;
    for (const QString& line : owners.split('\n', Qt::SkipEmptyParts)) {
        // "libqt6sql6-sqlite:amd64: /usr/lib/x86_64-linux-gnu/qt6/plugins/sqldrivers/libqsqlite.so"
        // A file that several packages share names them all; any one of them brings it.
        const QStringList packages = packagesNamed(line.section(": ", 0, 0));
        if (std::none_of(packages.begin(), packages.end(),
                         [&](const QString& package) { return depends.contains(package); }))
            missing << packages.join(" | ") + " (" + line.section(": ", 1) + ")";
    }
    QVERIFY2(missing.isEmpty(), qPrintable("Depends lacks: " + missing.join(", ")));
}

KORVANE_TEST_MAIN(TestPackage)
#include "test_package.moc"
