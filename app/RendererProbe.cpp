#include "app/RendererProbe.h"

#include "core/FileIdentity.h"
#include "core/FileWriter.h"
#include "core/PrivateFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace korvane {

namespace {
const char ProbeArgument[] = "--korvane-name-opengl-renderer";

// Starting the program takes a fraction of this even on a loaded machine; a probe stuck in a driver is
// given up on.
constexpr std::chrono::milliseconds ProbeLimit(5000);

// What steers which renderer Qt and the OpenGL drivers pick, besides the machine itself.
const char* const SteeringVariables[] = {"QT_QPA_PLATFORM",
                                         "DISPLAY",
                                         "WAYLAND_DISPLAY",
                                         "QT_XCB_GL_INTEGRATION",
                                         "QT_OPENGL",
                                         "LIBGL_ALWAYS_SOFTWARE",
                                         "LIBGL_DRIVERS_PATH",
                                         "GALLIUM_DRIVER",
                                         "MESA_LOADER_DRIVER_OVERRIDE",
                                         "__GLX_VENDOR_LIBRARY_NAME",
                                         "__EGL_VENDOR_LIBRARY_FILENAMES"};

// The sockets of the local display servers the environment names.
QStringList displaySockets(const QProcessEnvironment& environment)
{
    QStringList sockets;
    static const QRegularExpression localX11(QStringLiteral(R"(^(?:unix)?:(\d+)(?:\.\d+)?$)"));
    const QRegularExpressionMatch x11 = localX11.match(environment.value(QStringLiteral("DISPLAY")));
    if (x11.hasMatch())
        sockets << QStringLiteral("/tmp/.X11-unix/X") + x11.captured(1);
    const QString wayland = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    if (!wayland.isEmpty())
        sockets << (QDir::isAbsolutePath(wayland)
                        ? wayland
                        : QDir(environment.value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(wayland));
    return sockets;
}

// Where Mesa keeps its drivers, one folder for each architecture.
QStringList mesaDriverFolders()
{
    QStringList folders = {QStringLiteral("/usr/lib/dri"), QStringLiteral("/usr/lib64/dri")};
    const QDir libraries(QStringLiteral("/usr/lib"));
    for (const QString& architecture : libraries.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = libraries.filePath(architecture + QStringLiteral("/dri"));
        if (QFileInfo(folder).isDir())
            folders << folder;
    }
    return folders;
}

QByteArray identityText(const QString& path)
{
    const std::optional<FileIdentity> identity = entryIdentity(path);
    if (!identity)
        return QByteArrayLiteral("none");
    return QByteArray::number(identity->device) + ':' + QByteArray::number(identity->inode) + ':' +
           QByteArray::number(identity->size) + ':' + QByteArray::number(identity->modifiedNs);
}

// The vendor:device ids of the graphics devices the kernel drives.
QByteArrayList graphicsDevices()
{
    QByteArrayList devices;
    const QDir cards(QStringLiteral("/sys/class/drm"));
    static const QRegularExpression card(QStringLiteral(R"(^card\d+$)"));
    for (const QString& name : cards.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        if (!card.match(name).hasMatch())
            continue;
        QByteArray id;
        for (const char* part : {"vendor", "device"}) {
            QFile file(cards.filePath(name + QStringLiteral("/device/") + QLatin1String(part)));
            id += (file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray()) + ':';
        }
        devices << name.toLatin1() + '=' + id;
    }
    return devices;
}

// The renderer cacheFile keeps for key; none when it keeps none for that key.
std::optional<Renderer> keptRenderer(const QString& cacheFile, const QByteArray& key)
{
    QFile file(cacheFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject kept = QJsonDocument::fromJson(file.readAll()).object();
    if (kept.value(QStringLiteral("key")).toString() != QString::fromUtf8(key))
        return std::nullopt;
    const QJsonValue renderer = kept.value(QStringLiteral("renderer"));
    if (renderer.isNull())
        return Renderer();
    if (renderer.isString())
        return Renderer(renderer.toString().toUtf8());
    return std::nullopt;
}

void keepRenderer(const QString& cacheFile, const QByteArray& key, const Renderer& renderer)
{
    const QJsonObject kept = {
        {QStringLiteral("key"), QString::fromUtf8(key)},
        {QStringLiteral("renderer"), renderer ? QJsonValue(QString::fromUtf8(*renderer)) : QJsonValue()}};
    // Unkept, the next start asks again.
    if (makePrivateFolder(QFileInfo(cacheFile).absolutePath()))
        (void)writeFileAtomically(cacheFile, QJsonDocument(kept).toJson(), FileAccess::OwnerOnly);
}
} // namespace

Renderer openGLRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const Renderer renderer = name ? Renderer(QByteArray(name)) : std::nullopt;
    context.doneCurrent();
    return renderer;
}

void answerIfRendererProbe(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], ProbeArgument) != 0)
        return;
    Renderer renderer;
    {
        // Gone before exit(), which does not unwind this frame.
        QGuiApplication application(argc, argv);
        renderer = openGLRenderer();
    }
    const bool written = !renderer || std::fwrite(renderer->constData(), 1, size_t(renderer->size()),
                                                  stdout) == size_t(renderer->size());
    std::exit(written && std::fflush(stdout) == 0 ? 0 : 1);
}

std::optional<QByteArray> childOutput(const QByteArray& program, const QByteArrayList& arguments,
                                      std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    std::vector<char*> argv = {const_cast<char*>(program.constData())};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);

    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on standard output is not closed on exec, unlike the pipe's own ends.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        return std::nullopt;
    }

    // Its end is awaited beside its output: one that closes its output and goes on is still timed.
    const int ended = ::pidfd_open(child, 0);
    QByteArray text;
    bool outputClosed = false;
    bool exited = false;
    while (ended >= 0 && !(outputClosed && exited) && !deadline.hasExpired()) {
        pollfd watched[] = {{outputClosed ? -1 : output[0], POLLIN, 0}, {exited ? -1 : ended, POLLIN, 0}};
        if (::poll(watched, 2, int(deadline.remainingTime())) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (watched[0].revents != 0) {
            char chunk[4096];
            const ssize_t count = ::read(output[0], chunk, sizeof chunk);
            if (count > 0)
                text.append(chunk, count);
            else if (count == 0 || errno != EINTR)
                outputClosed = true;
        }
        if (watched[1].revents != 0)
            exited = true;
    }
    if (!exited)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(output[0]);
    if (ended >= 0)
        ::close(ended);
    if (!exited || !outputClosed || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

std::optional<Renderer> probeRenderer()
{
    const std::optional<QByteArray> answer =
        childOutput(QByteArrayLiteral("/proc/self/exe"), {QByteArray(ProbeArgument)}, ProbeLimit);
    if (!answer)
        return std::nullopt;
    return answer->isEmpty() ? Renderer() : Renderer(*answer);
}

QByteArray rendererKey(const QProcessEnvironment& environment)
{
    QByteArrayList facts;
    for (const char* variable : SteeringVariables)
        facts << QByteArray(variable) + '=' + environment.value(QLatin1String(variable)).toLocal8Bit();
    const QStringList entries =
        displaySockets(environment) + QStringList{QStringLiteral("/etc/ld.so.cache")} + mesaDriverFolders();
    for (const QString& path : entries)
        facts << QFile::encodeName(path) + '@' + identityText(path);
    facts += graphicsDevices();
    return facts.join('\n');
}

Renderer knownRenderer(const QString& cacheFile, const QByteArray& key,
                       const std::function<std::optional<Renderer>()>& probe)
{
    if (const std::optional<Renderer> kept = keptRenderer(cacheFile, key))
        return *kept;
    const std::optional<Renderer> probed = probe();
    if (!probed) {
        qWarning("Korvane: could not learn which renderer OpenGL uses here; drawing in software");
        return std::nullopt;
    }
    keepRenderer(cacheFile, key, *probed);
    return *probed;
}

QString rendererCacheFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("opengl-renderer.json"));
}

} // namespace korvane
