// Copyright (c) ZORV framework developers. All rights reserved.
#include "archivehelpers.h"
#include "openrace.h"
#include "rawpaths.h"
#include "zorvcomp_compress.h"

#include "ZORVLoggerBootstrap.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QResource>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace ArchiveTest;
using ZORV::Compress;

namespace {
// Runs @p f in a thread of its own and waits for it: an abort "from another
// thread" at a point that the caller chooses.
template <typename F> void inOtherThread(F f)
{
    std::thread t(f);
    t.join();
}

QStringList names(const QVector<Compress::FileInformations>& files)
{
    QStringList result;
    for (const Compress::FileInformations& fi : files)
        result.append(fi.outputFileName);
    return result;
}

// Runs one job to its end and checks that finished() came exactly once.
bool runJob(Compress& c, const std::function<void()>& start)
{
    QSignalSpy finished(&c, &Compress::finished);
    start();
    const bool result = c.waitForFinished();
    if (!QTest::qWaitFor([&finished]() { return finished.count() >= 1; }, 20000))
        return false;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (finished.count() != 1)
        qFatal("finished() came %d times", int(finished.count()));
    return result;
}

QByteArray packToMemory(Compress& c, const QString& sourceDir, const QString& destRoot, bool* ok)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    *ok = runJob(c, [&]() { c.compress(&out, sourceDir, destRoot); });
    return bytes;
}

QVector<Compress::FileInformations> unpackToMemory(Compress& c, QByteArray bytes, bool* ok)
{
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    *ok = runJob(c, [&]() { c.uncompress(&in); });
    return c.uncompressedFiles();
}

bool unpackToDir(Compress& c, QByteArray bytes, const QString& outDir)
{
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    return runJob(c, [&]() { c.uncompress(&in, outDir); });
}

// An archive that @p write fills entry by entry through the two layers, with
// its end blocks; empty when a step fails.
QByteArray streamedArchive(const std::function<bool(TarFilter&)>& write)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    BZip2IODevice bz(&out, 9);
    if (!bz.open(QIODevice::WriteOnly))
        return QByteArray();
    TarFilter tar(&bz, {});
    if (!write(tar) || !tar.writeEOS())
        return QByteArray();
    bz.close();
    return bz.failed() ? QByteArray() : bytes;
}

// A 64 KiB tmpfs on `dir` for the life of the object (mounting needs root).
class SmallTmpfs
{
public:
    explicit SmallTmpfs(const QString& dir)
        : m_dir(dir)
    {
        QDir().mkpath(dir);
        m_bMounted = QProcess::execute(QStringLiteral("mount"),
                         { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                             QStringLiteral("size=64k"), QStringLiteral("tmpfs"), dir })
            == 0;
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    ~SmallTmpfs()
    {
        if (m_bMounted)
            QProcess::execute(QStringLiteral("umount"), { m_dir });
    }
    bool mounted() const { return m_bMounted; }

private:
    const QString m_dir;
    bool m_bMounted = false;
};

// Keeps what is written in a buffer of its own, as sockets and processes do;
// waitForBytesWritten() passes it on to `delivered`, or fails.
class BufferingDevice : public QIODevice
{
public:
    explicit BufferingDevice(bool bDrains)
        : m_bDrains(bDrains)
    {
        open(QIODevice::WriteOnly);
    }
    QByteArray delivered;
    qint64 bytesToWrite() const override { return m_pending.size(); }
    bool waitForBytesWritten(int) override
    {
        if (!m_bDrains) {
            setErrorString(QStringLiteral("the peer went away"));
            return false;
        }
        delivered += m_pending;
        m_pending.clear();
        return true;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        m_pending.append(data, len);
        peakPending = qMax(peakPending, qint64(m_pending.size()));
        return len;
    }

public:
    qint64 peakPending = 0;

private:
    const bool m_bDrains;
    QByteArray m_pending;
};

// A tar stream whose entry at `headerOffset` declares `size` data bytes, its
// header sum fixed; the data that follows stays as it was.
QByteArray withDeclaredSize(QByteArray tar, int headerOffset, qint64 size)
{
    // Eleven digits and a NUL, or twelve digits as some writers use them all.
    QByteArray field = QByteArray::number(size, 8);
    if (field.size() <= 11)
        field = field.rightJustified(11, '0') + '\0';
    tar.replace(headerOffset + 124, 12, field);
    tar.replace(headerOffset + 148, 8, QByteArray(8, ' '));
    unsigned int sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(tar[headerOffset + i]);
    tar.replace(headerOffset + 148, 7, QByteArray(QByteArray::number(sum, 8).rightJustified(6, '0') + '\0'));
    return tar;
}

// Creates a file whose name is given as raw bytes (QString cannot hold
// every byte sequence).
bool createRawFile(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool bOk = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && bOk;
}

// Ends the test process when what it guards has not returned in time: a
// call that never returns fails the test instead of hanging it.
class Watchdog
{
public:
    Watchdog(int seconds, const char* what)
        : m_thread([this, seconds, what]() {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_cond.wait_for(lock, std::chrono::seconds(seconds), [this]() { return m_bDone; }))
                qFatal("%s did not return within %d s", what, seconds);
        })
    { }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_cond.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bDone = false;
    std::thread m_thread;
};

// A real process; its waits for written bytes are counted, so that a test
// knows when a job waits on it.
class WatchedProcess : public QProcess
{
public:
    QSemaphore waiting;
    bool waitForBytesWritten(int msecs) override
    {
        waiting.release();
        return QProcess::waitForBytesWritten(msecs);
    }
};

// Qt's warnings on an object used from a thread it does not belong to fail
// the test: a device shared between two threads may also crash or hang.
void failOnCrossThreadUse()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("another thread|different thread")));
}

// A QProcess running cat, or a socket connected to a server of this thread,
// as a caller might hold it: in a thread of its own whose event loop works on
// it, or in this thread with a parent. What comes back through it (the output
// of cat, or what the server receives) is collected, as the caller's own code
// would read it.
class TiedDevice
{
public:
    TiedDevice(const QString& kind, bool bOtherThread)
    {
        if (bOtherThread) {
            m_thread.start();
            m_context.moveToThread(&m_thread);
        }
        const bool bTcp = kind == QLatin1String("tcp-socket");
        if (bTcp)
            m_tcpServer.listen(QHostAddress::LocalHost);
        else if (kind == QLatin1String("local-socket"))
            m_localServer.listen(QStringLiteral("zorv-tied-%1").arg(QCoreApplication::applicationPid()));
        inOwner([&]() { create(kind, bOtherThread ? nullptr : &m_parent); });
        if (kind == QLatin1String("process"))
            return;
        QTcpServer* tcp = bTcp ? &m_tcpServer : nullptr;
        if (tcp ? !tcp->waitForNewConnection(10000) : !m_localServer.waitForNewConnection(10000))
            return;
        m_peer.reset(tcp ? static_cast<QIODevice*>(tcp->nextPendingConnection())
                         : static_cast<QIODevice*>(m_localServer.nextPendingConnection()));
        QObject::connect(m_peer.get(), &QIODevice::readyRead, m_peer.get(), [this]() { collect(m_peer->readAll()); });
    }
    TiedDevice(const TiedDevice&) = delete;
    TiedDevice& operator=(const TiedDevice&) = delete;
    ~TiedDevice()
    {
        inOwner([this]() {
            if (auto* process = qobject_cast<QProcess*>(m_device)) {
                process->kill();
                process->waitForFinished(10000);
            }
            delete m_device;
        });
        m_thread.quit();
        m_thread.wait();
    }

    QIODevice* device() const { return m_device; }
    QThread* owner() const { return m_context.thread(); }
    bool connected() const { return m_device && m_device->isOpen() && (m_peer || qobject_cast<QProcess*>(m_device)); }

    // Writes @p marker through the device in its own thread and waits until
    // it has come back; then everything that came back.
    QByteArray backAfter(const QByteArray& marker)
    {
        inOwner([&]() { m_device->write(marker); });
        // Whatever came, the caller compares it.
        (void)QTest::qWaitFor([&]() { return received().endsWith(marker); }, 10000);
        return received();
    }

private:
    template <typename F> void inOwner(F f)
    {
        QMetaObject::invokeMethod(
            &m_context, f, m_thread.isRunning() ? Qt::BlockingQueuedConnection : Qt::DirectConnection);
    }

    void create(const QString& kind, QObject* parent)
    {
        if (kind == QLatin1String("process")) {
            auto* process = new QProcess(parent);
            QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                [this, process]() { collect(process->readAllStandardOutput()); });
            process->start(QStringLiteral("cat"));
            process->waitForStarted();
            m_device = process;
        } else if (kind == QLatin1String("local-socket")) {
            auto* socket = new QLocalSocket(parent);
            socket->connectToServer(m_localServer.fullServerName());
            socket->waitForConnected(10000);
            m_device = socket;
        } else {
            auto* socket = new QTcpSocket(parent);
            socket->connectToHost(QHostAddress::LocalHost, m_tcpServer.serverPort());
            socket->waitForConnected(10000);
            m_device = socket;
        }
    }

    void collect(const QByteArray& bytes)
    {
        QMutexLocker lock(&m_mutex);
        m_received += bytes;
    }
    QByteArray received()
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

    QThread m_thread;
    QObject m_context;
    QObject m_parent;
    QLocalServer m_localServer;
    QTcpServer m_tcpServer;
    std::unique_ptr<QIODevice> m_peer;
    QIODevice* m_device = nullptr;
    QMutex m_mutex;
    QByteArray m_received;
};

// Passes reads and writes on to a byte array, unbuffered; before each call
// it runs `event`, the hook where a test aborts at a chosen moment.
class HookedDevice : public QIODevice
{
public:
    HookedDevice(QByteArray* bytes, QIODevice::OpenMode mode, std::function<void()> event)
        : m_buffer(bytes)
        , m_event(std::move(event))
    {
        m_buffer.open(mode);
        open(mode | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char* data, qint64 len) override
    {
        m_event();
        return m_buffer.read(data, len);
    }
    qint64 writeData(const char* data, qint64 len) override
    {
        m_event();
        return m_buffer.write(data, len);
    }

private:
    QBuffer m_buffer;
    std::function<void()> m_event;
};

// Packs @p sourceDir as nobody, whom permission bits stop (the tests run as
// root): the helper, and the shared libraries it needs, are copied into
// @p binDir, since nobody may not reach the build tree. The helper's line.
QString packAsNobody(const QString& binDir, const QString& sourceDir)
{
    const QString helper = binDir + QStringLiteral("/pack_helper");
    QFile::copy(QStringLiteral(ZORV_PACK_HELPER), helper);
    const QStringList libraries = QStringLiteral(ZORV_PACK_HELPER_LIBRARIES).split(QLatin1Char(':'));
    for (int i = 0; i + 1 < libraries.size(); i += 2)
        QFile::copy(libraries[i], binDir + QLatin1Char('/') + libraries[i + 1]);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), binDir);
    p.setProcessEnvironment(env);
    if (::geteuid() == 0)
        p.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                helper, sourceDir });
    else
        p.start(helper, { sourceDir });
    if (!p.waitForFinished(120000))
        return QStringLiteral("helper did not finish");
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() > 1)
        return QStringLiteral("helper could not run: ") + QString::fromLocal8Bit(err);
    // The root logger writes to standard output too; the helper's line is last.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last();
}

// A tree with files in the root and below, an empty file, a hidden file
// (not packed), names whose order depends on case, and a 1.5 MB file.
void makeTree(const QString& root)
{
    writeFile(root + QStringLiteral("/b.txt"), "bee\n");
    writeFile(root + QStringLiteral("/A.txt"), "ay\n");
    writeFile(root + QStringLiteral("/c.txt"), QByteArray());
    writeFile(root + QStringLiteral("/.hidden"), "hidden");
    writeFile(root + QStringLiteral("/sub/deep/big.bin"), mixedBytes(1500000, 42));
    writeFile(root + QStringLiteral("/sub/x.txt"), "x");
    writeFile(root + QStringLiteral("/Zed/y.txt"), "y");
}

// Every entry of an archive as the two layers read it: its header and data.
QList<QPair<TarFilter::FileInformations, QByteArray>> archiveEntries(QByteArray bytes)
{
    QList<QPair<TarFilter::FileInformations, QByteArray>> result;
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    BZip2IODevice bz(&in, 9);
    if (!bz.open(QIODevice::ReadOnly))
        return result;
    TarFilter tar(&bz, {});
    TarFilter::FileInformations fi;
    QByteArray data;
    while (tar.getData(fi, data)) {
        result.append({ fi, data });
        fi = TarFilter::FileInformations();
        data.clear();
    }
    return result;
}

// Unpacks @p bytes with GNU tar into @p dir (created); false when tar fails.
bool untar(const QByteArray& bytes, const QString& dir)
{
    const QString file = dir + QStringLiteral(".tar.bz2");
    return writeFile(file, bytes) && QDir().mkpath(dir)
        && QProcess::execute(QStringLiteral("tar"), { QStringLiteral("-xjf"), file, QStringLiteral("-C"), dir }) == 0;
}

// A UNIX-domain socket bound at @p path for the life of the object.
class BoundSocket
{
public:
    explicit BoundSocket(const QString& path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        const QByteArray raw = QFile::encodeName(path);
        if (m_fd < 0 || size_t(raw.size()) >= sizeof(addr.sun_path))
            return;
        qstrncpy(addr.sun_path, raw.constData(), sizeof(addr.sun_path));
        m_bBound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    ~BoundSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool bound() const { return m_bBound; }

private:
    const int m_fd;
    bool m_bBound = false;
};

const QString s_resources = QStringLiteral(":/archive-test/resources");
} // namespace

class tst_Compress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void newObject();
    void packTreeAndUnpack_data();
    void packTreeAndUnpack();
    void listForm();
    void progressSignals();
    void emptyRequest();
    void unusableDevices_data();
    void unusableDevices();
    void unpackFailures_data();
    void unpackFailures();
    void entryNamesOutsideOutDir_data();
    void entryNamesOutsideOutDir();
    void directoryAndOverwrite();
    void symbolicLinkCycle();
    void abortDuringPack();
    void abortDuringUnpack();
    void stickyAbort_data();
    void stickyAbort();
    void abortFromAnotherThreadAlwaysCounts();
    void destroyWhileRunning();
    void startClearsPreviousOutcome();
    void unpackToFullFileSystem_data();
    void unpackToFullFileSystem();
    void packDeviceFailsAtTheEnd_data();
    void packDeviceFailsAtTheEnd();
    void packDeviceFailsAtAByte_data();
    void packDeviceFailsAtAByte();
    void concatenatedArchives();
    void trailingBytesFailTheJob_data();
    void trailingBytesFailTheJob();
    void undecodableFileNames_data();
    void undecodableFileNames();
    void symbolicLinksBelowOutDir_data();
    void symbolicLinksBelowOutDir();
    void memoryLimit_data();
    void memoryLimit();
    void namesCountAgainstMemoryLimit();
    void existingEntryReplaced_data();
    void existingEntryReplaced();
    void packIntoProcessThatNeverReads_data();
    void packIntoProcessThatNeverReads();
    void packIntoProcessMemoryStaysFlat();
    void packIntoDeviceThatBuffers_data();
    void packIntoDeviceThatBuffers();
    void threadBoundDevicesRefused_data();
    void threadBoundDevicesRefused();
    void packIntoProcessOfThisThread();
    void unpackFromProcessOfThisThread_data();
    void unpackFromProcessOfThisThread();
    void unreachableSourceEntries_data();
    void unreachableSourceEntries();
    void pathPastPathMax_data();
    void pathPastPathMax();
    void relativePathsInAnyWorkingDirectory_data();
    void relativePathsInAnyWorkingDirectory();
    void resourceOutputDirectory_data();
    void resourceOutputDirectory();
    void relativeOutputInARemovedWorkingDirectory();
    void sourceDirSpellings_data();
    void sourceDirSpellings();
    void sourceIsNoDirectory_data();
    void sourceIsNoDirectory();
    void fifoAtASourceFileAtTheOpen();
    void fileReplacedAtTheOpen_data();
    void fileReplacedAtTheOpen();
    void cjkNamesHeldAsCounted();
    void resourceSources_data();
    void resourceSources();
    void listFormSourceKinds_data();
    void listFormSourceKinds();
    void abortAtAChunkSaysAborted_data();
    void abortAtAChunkSaysAborted();
    void compressedSizeIsWhatTheDeviceGot_data();
    void compressedSizeIsWhatTheDeviceGot();
};

void tst_Compress::initTestCase()
{
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);
    QVERIFY(QResource::registerResource(QStringLiteral(ZORV_TEST_RCC)));
}

void tst_Compress::cleanupTestCase()
{
    QVERIFY(QResource::unregisterResource(QStringLiteral(ZORV_TEST_RCC)));
}

void tst_Compress::newObject()
{
    Compress c;
    QVERIFY(!c.success());
    QVERIFY(!c.waitForFinished());
    QCOMPARE(c.lastError(), QString());
}

void tst_Compress::packTreeAndUnpack_data()
{
    QTest::addColumn<bool>("trailingSlash");
    QTest::addColumn<QString>("destRoot");
    QTest::newRow("two-component-root") << false << "top/inner";
    QTest::newRow("source-with-slash") << true << "top/inner/";
    QTest::newRow("empty-root") << false << QString();
}

void tst_Compress::packTreeAndUnpack()
{
    QFETCH(bool, trailingSlash);
    QFETCH(QString, destRoot);
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    makeTree(src);

    Compress c;
    bool ok = false;
    const QByteArray bytes = packToMemory(c, trailingSlash ? src + QLatin1Char('/') : src, destRoot, &ok);
    QVERIFY2(ok, qPrintable(c.lastError()));
    QCOMPARE(c.fileSizeInfo().compressedSize, qint64(bytes.size()));
    QCOMPARE(c.fileSizeInfo().realSize, qint64(4 + 3 + 0 + 1500000 + 1 + 1));

    const QString prefix = destRoot.isEmpty() ? QString() : QStringLiteral("top/inner/");
    const QVector<Compress::FileInformations> files = unpackToMemory(c, bytes, &ok);
    QVERIFY(ok);
    QStringList expected;
    if (!destRoot.isEmpty())
        expected << QStringLiteral("top//") << QStringLiteral("top/inner//");
    for (const char* name : { "A.txt", "b.txt", "c.txt", "sub/x.txt", "sub/deep/big.bin", "Zed/y.txt" })
        expected << prefix + QLatin1String(name);
    QCOMPARE(names(files), expected);
    for (const Compress::FileInformations& fi : files) {
        QVERIFY(!fi.bAbsInputPath);
        QVERIFY(fi.inputFileName.isEmpty());
        if (!fi.outputFileName.endsWith(QLatin1Char('/')))
            QCOMPARE(fi.fileData, readFile(src + QLatin1Char('/') + fi.outputFileName.mid(prefix.size())));
    }

    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(unpackToDir(c, bytes, out));
    QMap<QString, QByteArray> want = treeContent(src);
    want.remove(QStringLiteral(".hidden"));
    QCOMPARE(treeContent(out + QLatin1Char('/') + prefix), want);
}

void tst_Compress::listForm()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("root"));
    writeFile(root + QStringLiteral("/rel.txt"), "relative");
    writeFile(root + QStringLiteral("/renamed-src.txt"), "renamed");
    const QString abs = tmp.filePath(QStringLiteral("elsewhere/abs.txt"));
    writeFile(abs, "absolute");

    QVector<Compress::FileInformations> files;
    files.append(Compress::FileInformations(QStringLiteral("rel.txt"), false));
    Compress::FileInformations renamed(QStringLiteral("renamed-src.txt"), false);
    renamed.outputFileName = QStringLiteral("new/name.txt");
    files.append(renamed);
    Compress::FileInformations absolute(abs, true);
    absolute.outputFileName = QStringLiteral("abs.txt");
    files.append(absolute);
    QVector<Compress::FileInformations> mem;
    Compress::FileInformations m(QStringLiteral("mem/entry.txt"), false);
    m.outputFileName = QStringLiteral("not-used");
    m.fileData = "in memory";
    mem.append(m);

    Compress c;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QVERIFY(runJob(c, [&]() { c.compress(&out, root, files, mem, QStringLiteral("dest")); }));
    QCOMPARE(c.fileSizeInfo().realSize, qint64(8 + 7 + 8 + 9));

    bool ok = false;
    const QVector<Compress::FileInformations> got = unpackToMemory(c, bytes, &ok);
    QVERIFY(ok);
    QCOMPARE(
        names(got), (QStringList { "dest//", "dest/rel.txt", "dest/new/name.txt", "dest/abs.txt", "mem/entry.txt" }));
    QCOMPARE(got[3].fileData, QByteArray("absolute"));
    QCOMPARE(got[4].fileData, QByteArray("in memory"));
}

void tst_Compress::progressSignals()
{
    QTemporaryDir tmp;
    const QByteArray big = mixedBytes(2621440, 1);
    writeFile(tmp.filePath(QStringLiteral("big.bin")), big);
    writeFile(tmp.filePath(QStringLiteral("small.txt")), "small");
    QVector<Compress::FileInformations> files { Compress::FileInformations(QStringLiteral("big.bin"), false),
        Compress::FileInformations(QStringLiteral("small.txt"), false) };
    Compress::FileInformations m(QStringLiteral("mem.txt"), false);
    m.fileData = "memory";

    Compress c;
    QSignalSpy info(&c, &Compress::compressInfo);
    QSignalSpy infoEx(&c, &Compress::compressInfoEx);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QVERIFY(runJob(c, [&]() { c.compress(&out, tmp.path(), files, { m }, QStringLiteral("r")); }));

    const qint64 total = big.size() + 5;
    QCOMPARE(info.count(), 3);
    QCOMPARE(info[0], (QList<QVariant> { qint64(3), qint64(1), QStringLiteral("big.bin") }));
    QCOMPARE(info[1], (QList<QVariant> { qint64(3), qint64(2), QStringLiteral("small.txt") }));
    QCOMPARE(info[2], (QList<QVariant> { qint64(3), qint64(3), QStringLiteral("mem.txt") }));
    QCOMPARE(infoEx.count(), 5);
    const qint64 bigSize = big.size();
    QCOMPARE(infoEx[0],
        (QList<QVariant> { qint64(3), qint64(1), bigSize, qint64(1048576), QStringLiteral("big.bin"), total }));
    QCOMPARE(infoEx[1],
        (QList<QVariant> { qint64(3), qint64(1), bigSize, qint64(2097152), QStringLiteral("big.bin"), total }));
    QCOMPARE(infoEx[2], (QList<QVariant> { qint64(3), qint64(1), bigSize, bigSize, QStringLiteral("big.bin"), total }));
    QCOMPARE(infoEx[3],
        (QList<QVariant> { qint64(3), qint64(2), qint64(5), qint64(5), QStringLiteral("small.txt"), total }));
    QCOMPARE(
        infoEx[4], (QList<QVariant> { qint64(3), qint64(3), qint64(6), qint64(6), QStringLiteral("mem.txt"), total }));

    // Unpacking: one signal per header with the input's size and position.
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QSignalSpy unpackInfo(&c, &Compress::uncompressInfo);
    QVERIFY(runJob(c, [&]() { c.uncompress(&in); }));
    QStringList seen;
    qint64 lastPos = 0;
    for (const QList<QVariant>& args : unpackInfo) {
        QCOMPARE(args[0].toLongLong(), qint64(bytes.size()));
        QVERIFY(args[1].toLongLong() >= lastPos && args[1].toLongLong() <= bytes.size());
        lastPos = args[1].toLongLong();
        seen << args[2].toString();
    }
    QCOMPARE(seen, (QStringList { "r/", "r/big.bin", "r/small.txt", "mem.txt" }));

    // In-memory entries only: nothing counts towards the disk total.
    QSignalSpy memOnly(&c, &Compress::compressInfoEx);
    QByteArray bytes2;
    QBuffer out2(&bytes2);
    out2.open(QIODevice::WriteOnly);
    QVERIFY(runJob(c, [&]() { c.compress(&out2, QString(), {}, { m }, QString()); }));
    QCOMPARE(memOnly.count(), 1);
    QCOMPARE(memOnly[0][5].toLongLong(), qint64(0));
}

void tst_Compress::emptyRequest()
{
    Compress c;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QVERIFY(runJob(c, [&]() { c.compress(&out, QString(), {}, {}, QString()); }));
    // The archive holds the end blocks only.
    BZip2IODevice dev(&out, 9);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    BZip2IODevice reader(&in, 9);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    QCOMPARE(reader.readAll(), QByteArray(1024, '\0'));

    bool ok = false;
    QVERIFY(unpackToMemory(c, bytes, &ok).isEmpty());
    QVERIFY(ok);
}

void tst_Compress::unusableDevices_data()
{
    QTest::addColumn<QString>("job"); // pack, dir, mem
    QTest::addColumn<bool>("nullDevice");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pack-null") << "pack" << true << "Device is not writeable";
    QTest::newRow("pack-read-only") << "pack" << false << "Device is not writeable";
    QTest::newRow("unpack-dir-null") << "dir" << true << "Device is not readable";
    QTest::newRow("unpack-dir-write-only") << "dir" << false << "Device is not readable";
    QTest::newRow("unpack-mem-null") << "mem" << true << "Device is not readable";
    QTest::newRow("unpack-mem-write-only") << "mem" << false << "Device is not readable";
}

void tst_Compress::unusableDevices()
{
    QFETCH(QString, job);
    QFETCH(bool, nullDevice);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    QBuffer wrongWay;
    wrongWay.open(job == QLatin1String("pack") ? QIODevice::ReadOnly : QIODevice::WriteOnly);
    QIODevice* dev = nullDevice ? nullptr : &wrongWay;
    Compress c;
    const QString outDir = tmp.filePath(QStringLiteral("out"));
    QVERIFY(!runJob(c, [&]() {
        if (job == QLatin1String("pack"))
            c.compress(dev, QString(), {}, {}, QString());
        else if (job == QLatin1String("dir"))
            c.uncompress(dev, outDir);
        else
            c.uncompress(dev);
    }));
    QCOMPARE(c.lastError(), expected);
    QVERIFY(!QFileInfo::exists(outDir));
}

void tst_Compress::unpackFailures_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("entriesBefore");
    QTest::addColumn<QString>("expected"); // empty: the job ends well

    const QList<Item> items { { QStringLiteral("one"), mixedBytes(5000, 1) },
        { QStringLiteral("two"), mixedBytes(7000, 2) } };
    const QByteArray tar = tarStream(items);
    QTest::newRow("not-bzip2") << QByteArray("plain text, no archive\n").repeated(40) << 0
                               << "Error reading from QIODevice! needed: 512, got: -1 "
                                  "(Error executing BZ2_bzDecompress: Not a bzip2 file)";
    QTest::newRow("empty-input") << QByteArray() << 0 << "Error reading from QIODevice! needed: 512, got: -1";
    // "one" takes 512 + 5120 bytes; "two" starts at 5632.
    QTest::newRow("cut-at-entry-boundary") << bzip2(tar.left(5632)) << 1 << QString();
    QTest::newRow("cut-inside-data") << bzip2(tar.left(5632 + 512 + 100)) << 1
                                     << "Could not read 6900 bytes from QIODevice";
    QTest::newRow("cut-inside-header") << bzip2(tar.left(5632 + 200)) << 1
                                       << "Error reading from QIODevice! needed: 512, got: 200";
    QByteArray badSum = tar;
    const unsigned int stored = tar.mid(5632 + 148, 8).toUInt(nullptr, 8);
    badSum[5632] = char(tar[5632] + 1);
    QTest::newRow("checksum-mismatch") << bzip2(
        badSum) << 1 << QStringLiteral("Checksum does not match! needed: %1, got: %2").arg(stored).arg(stored + 1);
    const QByteArray compressed = bzip2(tar);
    // One bzip2 block: nothing of it comes out before its end.
    QTest::newRow("bzip2-stream-cut") << compressed.left(compressed.size() - 20) << 0
                                      << "Error reading from QIODevice! needed: 512, got: -1";
    QTest::newRow("no-end-blocks") << bzip2(tarStream(items, false)) << 2 << QString();
}

void tst_Compress::unpackFailures()
{
    QFETCH(QByteArray, input);
    QFETCH(int, entriesBefore);
    QFETCH(QString, expected);

    Compress c;
    bool ok = false;
    const QVector<Compress::FileInformations> files = unpackToMemory(c, input, &ok);
    QCOMPARE(c.lastError(), expected);
    QCOMPARE(ok, expected.isEmpty());
    QCOMPARE(files.size(), entriesBefore);

    QTemporaryDir tmp;
    QCOMPARE(unpackToDir(c, input, tmp.path()), expected.isEmpty());
    QCOMPARE(c.lastError(), expected);
    if (entriesBefore > 0)
        QCOMPARE(readFile(tmp.filePath(QStringLiteral("one"))), mixedBytes(5000, 1));
}

void tst_Compress::entryNamesOutsideOutDir_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("outsidePath"); // relative to the temp dir; empty: allowed
    QTest::addColumn<QString>("insidePath"); // relative to out

    QTest::newRow("dot-dot") << "../x"
                             << "x" << QString();
    QTest::newRow("down-and-up-twice") << "a/../../x"
                                       << "x" << QString();
    QTest::newRow("sibling-with-same-prefix") << "../out-evil/x"
                                              << "out-evil/x" << QString();
    QTest::newRow("dot-dot-long-name") << QStringLiteral("../") + QString(120, QLatin1Char('l'))
                                       << QString(120, QLatin1Char('l')) << QString();
    QTest::newRow("down-and-up-stays-inside") << "a/../x" << QString() << "x";
    QTest::newRow("absolute-stays-inside") << "//abs/x" << QString() << "abs/x";
}

void tst_Compress::entryNamesOutsideOutDir()
{
    QFETCH(QString, name);
    QFETCH(QString, outsidePath);
    QFETCH(QString, insidePath);
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QByteArray bytes = archive({ { QStringLiteral("first.txt"), "first" }, { name, "payload" } });

    Compress c;
    const bool ok = unpackToDir(c, bytes, out);
    QCOMPARE(readFile(out + QStringLiteral("/first.txt")), QByteArray("first"));
    if (outsidePath.isEmpty()) {
        QVERIFY2(ok, qPrintable(c.lastError()));
        QCOMPARE(readFile(out + QLatin1Char('/') + insidePath), QByteArray("payload"));
    } else {
        QVERIFY(!ok);
        QCOMPARE(c.lastError(), QStringLiteral("Entry %1 leads outside the output directory").arg(name));
        QVERIFY(!QFileInfo::exists(tmp.filePath(outsidePath)));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "out" });
    }
}

void tst_Compress::directoryAndOverwrite()
{
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("out"));
    writeFile(out + QStringLiteral("/x/y"), "old content that is longer");
    const QByteArray bytes = archive({ { QStringLiteral("x/"), QByteArray(), true }, { QStringLiteral("x/y"), "new" },
        { QStringLiteral("empty/"), QByteArray(), true } });
    Compress c;
    QVERIFY(unpackToDir(c, bytes, out));
    QCOMPARE(readFile(out + QStringLiteral("/x/y")), QByteArray("new"));
    QVERIFY(QFileInfo(out + QStringLiteral("/empty")).isDir());

    // A file in the way of a parent directory, and a directory in the way of
    // a file.
    writeFile(tmp.filePath(QStringLiteral("out2/blocker")), "file");
    const QByteArray blocked = archive({ { QStringLiteral("blocker/sub/inside"), "data" } });
    QVERIFY(!unpackToDir(c, blocked, tmp.filePath(QStringLiteral("out2"))));
    QCOMPARE(c.lastError(),
        QStringLiteral("Error creating directory %1").arg(tmp.filePath(QStringLiteral("out2/blocker/sub"))));
    const QByteArray onDir = archive({ { QStringLiteral("x"), "data" } });
    QVERIFY(!unpackToDir(c, onDir, out));
    QVERIFY(c.lastError().startsWith(QStringLiteral("Error opening %1/x for writing (").arg(out)));
}

void tst_Compress::symbolicLinkCycle()
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    writeFile(src + QStringLiteral("/a.txt"), "a");
    writeFile(src + QStringLiteral("/sub/b.txt"), "b");
    QVERIFY(QFile::link(src, src + QStringLiteral("/sub/loop"))); // back to an ancestor
    QVERIFY(QFile::link(src + QStringLiteral("/sub"), src + QStringLiteral("/link"))); // a sibling: followed

    Compress c;
    bool ok = false;
    const QByteArray bytes = packToMemory(c, src, QString(), &ok);
    QVERIFY(ok);
    QCOMPARE(names(unpackToMemory(c, bytes, &ok)), (QStringList { "a.txt", "link/b.txt", "sub/b.txt" }));

    // A directory that does not exist gives an empty archive.
    packToMemory(c, tmp.filePath(QStringLiteral("missing")), QString(), &ok);
    QVERIFY(ok);
}

void tst_Compress::abortDuringPack()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath(QStringLiteral("large.bin")), mixedBytes(12 * 1024 * 1024, 3));
    writeFile(tmp.filePath(QStringLiteral("later.txt")), "never packed");
    QVector<Compress::FileInformations> files { Compress::FileInformations(QStringLiteral("large.bin"), false),
        Compress::FileInformations(QStringLiteral("later.txt"), false) };

    Compress c;
    QSignalSpy info(&c, &Compress::compressInfo);
    // The first chunk's progress signal, in the pool thread, holds the job
    // while another thread aborts.
    connect(
        &c, &Compress::compressInfoEx, &c,
        [&c](qint64, qint64, qint64, qint64 done, const QString&, qint64) {
            if (done == 1048576)
                inOtherThread([&c]() { c.abort(); });
        },
        Qt::DirectConnection);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QVERIFY(!runJob(c, [&]() { c.compress(&out, tmp.path(), files, {}, QString()); }));
    QCOMPARE(c.lastError(), QStringLiteral("Aborted"));
    QCOMPARE(info.count(), 1);
    QVERIFY(bytes.size() < 2 * 1024 * 1024);
}

void tst_Compress::abortDuringUnpack()
{
    QList<Item> items;
    for (int i = 0; i < 6; ++i)
        items.append({ QStringLiteral("f%1.bin").arg(i), mixedBytes(2 * 1024 * 1024, quint32(i)) });
    const QByteArray bytes = archive(items);
    QTemporaryDir tmp;

    for (const bool bToDir : { true, false }) {
        Compress c;
        int headers = 0;
        connect(
            &c, &Compress::uncompressInfo, &c,
            [&c, &headers](qint64, qint64, const QString&) {
                if (++headers == 2)
                    inOtherThread([&c]() { c.abort(); });
            },
            Qt::DirectConnection);
        QByteArray copy = bytes;
        QBuffer in(&copy);
        in.open(QIODevice::ReadOnly);
        const QString out = tmp.filePath(QStringLiteral("out%1").arg(int(bToDir)));
        QVERIFY(!runJob(c, [&]() {
            if (bToDir)
                c.uncompress(&in, out);
            else
                c.uncompress(&in);
        }));
        QCOMPARE(c.lastError(), QStringLiteral("Aborted"));
        QCOMPARE(headers, 2);
        if (bToDir) {
            QCOMPARE(readFile(out + QStringLiteral("/f0.bin")), items[0].data);
            QVERIFY(!QFileInfo::exists(out + QStringLiteral("/f1.bin")));
        } else {
            QCOMPARE(c.uncompressedFiles().size(), 1);
        }
    }
}

void tst_Compress::stickyAbort_data()
{
    QTest::addColumn<QString>("job");
    QTest::newRow("pack-an-entry") << "pack-entry";
    QTest::newRow("pack-a-root-only") << "pack-root";
    // A job without entries passes its first check point all the same.
    QTest::newRow("pack-nothing") << "pack-nothing";
    QTest::newRow("unpack-empty-archive-to-memory") << "mem-empty";
    QTest::newRow("unpack-to-memory") << "mem";
    QTest::newRow("unpack-to-directory") << "dir";
    // Jobs that fail before they register their layers.
    QTest::newRow("pack-null-device") << "pack-null";
    QTest::newRow("unpack-null-device") << "mem-null";
    QTest::newRow("pack-unlistable-tree") << "pack-unlistable";
}

void tst_Compress::stickyAbort()
{
    QFETCH(QString, job);
    Compress c;
    c.abort();
    QCOMPARE(c.lastError(), QStringLiteral("Aborted"));
    QTemporaryDir tmp;
    const QString outDir = tmp.filePath(QStringLiteral("out"));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QByteArray input = job == QLatin1String("mem-empty") ? archive({}) : archive({ { QStringLiteral("a"), "1" } });
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    Compress::FileInformations m(QStringLiteral("m"), false);
    m.fileData = "data";
    const QString src = tmp.filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkpath(src));
    const QByteArray rawName = QFile::encodeName(src) + "/caf\xe9";
    QVERIFY(createRawFile(rawName, "name is no UTF-8"));
    const auto removeRaw = qScopeGuard([rawName]() { ::unlink(rawName.constData()); }); // QDir cannot see it

    QVERIFY(!runJob(c, [&]() {
        if (job == QLatin1String("pack-null"))
            c.compress(nullptr, QString(), {}, { m }, QString());
        else if (job == QLatin1String("mem-null"))
            c.uncompress(nullptr);
        else if (job == QLatin1String("pack-unlistable"))
            c.compress(&out, src, QString());
        else if (job == QLatin1String("pack-entry"))
            c.compress(&out, QString(), {}, { m }, QString());
        else if (job == QLatin1String("pack-root"))
            c.compress(&out, QString(), {}, {}, QStringLiteral("root"));
        else if (job == QLatin1String("pack-nothing"))
            c.compress(&out, QString(), {}, {}, QString());
        else if (job == QLatin1String("dir"))
            c.uncompress(&in, outDir);
        else
            c.uncompress(&in);
    }));
    // reset() cleared the text of the abort; the job sets it again.
    QCOMPARE(c.lastError(), QStringLiteral("Aborted"));
    QVERIFY(c.uncompressedFiles().isEmpty());
    QVERIFY(!QFileInfo::exists(outDir));
    if (job.startsWith(QLatin1String("pack"))) {
        Compress reader;
        bool ok = true;
        unpackToMemory(reader, bytes, &ok);
        QVERIFY(!ok);
    }
}

void tst_Compress::abortFromAnotherThreadAlwaysCounts()
{
    // An abort from another thread at every moment at which a job uses its
    // device or reports progress: the job is held there until the abort has
    // been made. An abort that a job did not stop for leaves it whole; one
    // that it stopped for says so and leaves no whole archive.
    QList<Item> items;
    QVector<Compress::FileInformations> memFiles;
    for (int i = 0; i < 3; ++i) {
        items.append({ QStringLiteral("e%1").arg(i), mixedBytes(400000, quint32(i)) });
        Compress::FileInformations fi(items.last().name, false);
        fi.fileData = items.last().data;
        memFiles.append(fi);
    }
    const QByteArray packed = archive(items);
    const auto wholeArchive = [&items](const QByteArray& bytes) {
        Compress reader;
        bool ok = false;
        const QVector<Compress::FileInformations> files = unpackToMemory(reader, bytes, &ok);
        return ok && files.size() == items.size() && files.last().fileData == items.last().data;
    };

    for (const bool bPack : { true, false }) {
        // Moment -1 counts the moments of a job that is not aborted.
        int moments = 0;
        int endedWell = 0;
        for (int abortAt = -1; abortAt < moments; ++abortAt) {
            Compress c;
            int seen = 0;
            int lastProgress = -1;
            const auto moment = [&c, &seen, abortAt]() {
                if (seen++ == abortAt)
                    inOtherThread([&c]() { c.abort(); });
            };
            const auto progress = [&moment, &seen, &lastProgress]() {
                lastProgress = seen;
                moment();
            };
            connect(&c, &Compress::compressInfo, &c, progress, Qt::DirectConnection);
            connect(&c, &Compress::compressInfoEx, &c, progress, Qt::DirectConnection);
            connect(&c, &Compress::uncompressInfo, &c, progress, Qt::DirectConnection);
            QByteArray bytes = bPack ? QByteArray() : packed;
            HookedDevice device(&bytes, bPack ? QIODevice::WriteOnly : QIODevice::ReadOnly, moment);
            const bool ok = runJob(c, [&]() {
                if (bPack)
                    c.compress(&device, QString(), {}, memFiles, QString());
                else
                    c.uncompress(&device);
            });
            if (abortAt < 0) {
                QVERIFY2(ok, qPrintable(c.lastError()));
                moments = seen;
                QVERIFY(moments >= items.size() + 2); // a moment per entry at least, and device calls
                continue;
            }
            QVERIFY(seen > abortAt);
            if (!bPack) {
                QVERIFY(!ok);
                QCOMPARE(c.lastError(), QStringLiteral("Aborted"));
            } else if (ok) {
                // Too late: the last entry was in the archive before.
                QVERIFY2(abortAt > lastProgress, qPrintable(QString::number(abortAt)));
                QVERIFY(wholeArchive(bytes));
                ++endedWell;
            } else {
                QCOMPARE(c.lastError(), QStringLiteral("Aborted"));
                QVERIFY(!wholeArchive(bytes));
            }
        }
        // The last moments of a pack job come while its stream is finished.
        QCOMPARE(endedWell > 0, bPack);
    }
}

void tst_Compress::destroyWhileRunning()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath(QStringLiteral("large.bin")), mixedBytes(12 * 1024 * 1024, 4));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    auto c = std::make_unique<Compress>();
    QSignalSpy finished(c.get(), &Compress::finished);
    QSemaphore started;
    connect(
        c.get(), &Compress::compressInfoEx, c.get(),
        [&started](qint64, qint64, qint64, qint64 done, const QString&, qint64) {
            if (done == 1048576)
                started.release();
        },
        Qt::DirectConnection);
    c->compress(&out, tmp.path(), { Compress::FileInformations(QStringLiteral("large.bin"), false) }, {}, QString());
    QVERIFY(started.tryAcquire(1, 20000));
    c.reset(); // aborts and waits
    QVERIFY(bytes.size() < 12 * 1024 * 1024);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.count(), 0);
}

void tst_Compress::startClearsPreviousOutcome()
{
    Compress c;
    bool ok = false;
    unpackToMemory(c, archive({ { QStringLiteral("a"), "1" } }), &ok);
    QVERIFY(ok);
    QCOMPARE(c.uncompressedFiles().size(), 1);
    QVERIFY(!unpackToDir(c, QByteArray("junk"), QString()));
    QVERIFY(!c.lastError().isEmpty());
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    QVERIFY(runJob(c, [&]() { c.compress(&out, QString(), {}, {}, QString()); }));
    QCOMPARE(c.lastError(), QString());
    QVERIFY(c.uncompressedFiles().isEmpty());
    QCOMPARE(c.fileSizeInfo().realSize, qint64(0));
    QVERIFY(c.fileSizeInfo().compressedSize > 0);
}

void tst_Compress::unpackToFullFileSystem_data()
{
    QTest::addColumn<int>("filler"); // bytes of the file system taken before the job
    QTest::addColumn<int>("entrySize");
    // 10,000 bytes where 4 KiB are left: the case that once ended well with
    // 4,096 bytes written.
    QTest::newRow("small-entry-nearly-full") << 56 * 1024 << 10000;
    QTest::newRow("entry-larger-than-the-file-system") << 0 << 200000;
}

void tst_Compress::unpackToFullFileSystem()
{
    QFETCH(int, filler);
    QFETCH(int, entrySize);
    QTemporaryDir tmp;
    const QString mnt = tmp.filePath(QStringLiteral("small"));
    SmallTmpfs fs(mnt);
    if (!fs.mounted())
        QSKIP("mounting a 64 KiB tmpfs was refused (the test needs root)");
    if (filler > 0)
        QVERIFY(writeFile(mnt + QStringLiteral("/filler"), QByteArray(filler, 'f')));
    const QByteArray bytes = archive({ { QStringLiteral("first.txt"), "fits" },
        { QStringLiteral("big.bin"), mixedBytes(entrySize, 12) }, { QStringLiteral("never.txt"), "after" } });

    Compress c;
    const QString out = mnt + QStringLiteral("/out");
    QVERIFY(!unpackToDir(c, bytes, out));
    QCOMPARE(c.lastError(),
        QStringLiteral("Error writing %1 (No space left on device)").arg(out + QStringLiteral("/big.bin")));
    QCOMPARE(readFile(out + QStringLiteral("/first.txt")), QByteArray("fits"));
    QVERIFY(QFileInfo(out + QStringLiteral("/big.bin")).size() < entrySize);
    QVERIFY(!QFileInfo::exists(out + QStringLiteral("/never.txt")));
}

void tst_Compress::packDeviceFailsAtTheEnd_data()
{
    QTest::addColumn<QString>("device"); // dev-full, stuck, draining
    QTest::addColumn<QString>("expected"); // empty: the job ends well
    // Every write fits the file's buffer; only the flush at the end fails.
    QTest::newRow("dev-full") << "dev-full"
                              << "Error flushing the archive device (No space left on device)";
    QTest::newRow("buffer-not-written-out") << "stuck"
                                            << "Error flushing the archive device (the peer went away)";
    QTest::newRow("buffer-written-out") << "draining" << QString();
}

void tst_Compress::packDeviceFailsAtTheEnd()
{
    QFETCH(QString, device);
    QFETCH(QString, expected);
    QFile full(QStringLiteral("/dev/full"));
    BufferingDevice buffering(device == QLatin1String("draining"));
    QIODevice* out = &buffering;
    if (device == QLatin1String("dev-full")) {
        QVERIFY(full.open(QIODevice::WriteOnly));
        out = &full;
    }
    Compress::FileInformations m(QStringLiteral("entry.txt"), false);
    m.fileData = "small enough for one buffer";

    Compress c;
    QCOMPARE(runJob(c, [&]() { c.compress(out, QString(), {}, { m }, QString()); }), expected.isEmpty());
    QCOMPARE(c.lastError(), expected);
    if (expected.isEmpty()) {
        QCOMPARE(c.fileSizeInfo().compressedSize, buffering.size());
        bool ok = false;
        const QVector<Compress::FileInformations> files = unpackToMemory(c, buffering.delivered, &ok);
        QVERIFY(ok);
        QCOMPARE(names(files), QStringList { "entry.txt" });
    }
}

void tst_Compress::packDeviceFailsAtAByte_data()
{
    QTest::addColumn<qint64>("limit"); // -1: 64 bytes short of the whole archive
    QTest::addColumn<QString>("expected");
    QTest::newRow("first-byte") << qint64(0) << "Could not write 1048576 bytes to QIODevice";
    QTest::newRow("inside-the-first-block") << qint64(5000) << "Could not write 1048576 bytes to QIODevice";
    // The last bytes come from the finish of the bzip2 stream. (Each run has
    // its own header times, so the sizes of two runs may differ by a byte.)
    QTest::newRow("inside-the-finish") << qint64(-1) << "Error writing to QIODevice";
}

void tst_Compress::packDeviceFailsAtAByte()
{
    QFETCH(qint64, limit);
    QFETCH(QString, expected);
    Compress::FileInformations m(QStringLiteral("big.bin"), false);
    m.fileData = mixedBytes(2500000, 13); // a few bzip2 blocks
    Compress c;
    if (limit < 0) {
        QByteArray whole;
        QBuffer out(&whole);
        out.open(QIODevice::WriteOnly);
        QVERIFY(runJob(c, [&]() { c.compress(&out, QString(), {}, { m }, QString()); }));
        limit = whole.size() - 64;
    }
    FailingDevice out(limit);
    QVERIFY(!runJob(c, [&]() { c.compress(&out, QString(), {}, { m }, QString()); }));
    QCOMPARE(c.lastError(), expected);
    QCOMPARE(out.taken.size(), limit);
    bool ok = true;
    unpackToMemory(c, out.taken, &ok);
    QVERIFY(!ok);
}

void tst_Compress::concatenatedArchives()
{
    // What pbzip2, lbzip2 and cat make: several bzip2 streams, read as one.
    const QByteArray bytes = archive({ { QStringLiteral("a/"), QByteArray(), true }, { QStringLiteral("a/1"), "one" } })
        + archive({ { QStringLiteral("b/2"), mixedBytes(1500000, 14) } })
        + archive({ { QStringLiteral("c/3"), "three" } });
    Compress c;
    bool ok = false;
    const QVector<Compress::FileInformations> files = unpackToMemory(c, bytes, &ok);
    QVERIFY2(ok, qPrintable(c.lastError()));
    QCOMPARE(names(files), (QStringList { "a//", "a/1", "b/2", "c/3" }));
    QCOMPARE(files[2].fileData, mixedBytes(1500000, 14));

    QTemporaryDir tmp;
    QVERIFY2(unpackToDir(c, bytes, tmp.path()), qPrintable(c.lastError()));
    QCOMPARE(readFile(tmp.filePath(QStringLiteral("c/3"))), QByteArray("three"));
}

void tst_Compress::trailingBytesFailTheJob_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    const QString notBzip2 = QStringLiteral(
        "Error reading from QIODevice! needed: 512, got: -1 (Error executing BZ2_bzDecompress: Not a bzip2 file)");
    const QString cut = QStringLiteral("Error reading from QIODevice! needed: 512, got: -1");
    const QByteArray small = archive({ { QStringLiteral("entry"), "data" } });
    // Compressed, more than the bzip2 layer reads at once: the trailing bytes
    // come with a later read.
    const QByteArray large = archive({ { QStringLiteral("entry"), randomBytes(1500000, 15) } });
    QVERIFY(large.size() > 1024 * 1024);
    QByteArray junk = mixedBytes(1500000, 16);
    junk[0] = 'x';

    QTest::newRow("one-line-feed") << small + "\n" << notBzip2;
    QTest::newRow("a-few-bytes") << small + "xyz" << notBzip2;
    QTest::newRow("a-nul-block") << small + QByteArray(512, '\0') << notBzip2;
    QTest::newRow("more-than-the-work-buffer") << small + junk << notBzip2;
    QTest::newRow("one-byte-after-a-large-archive") << large + "\n" << notBzip2;
    QTest::newRow("lone-B") << small + "B" << cut;
    QTest::newRow("half-an-archive") << small + large.left(large.size() / 2) << cut;
}

void tst_Compress::trailingBytesFailTheJob()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    Compress c;
    bool ok = true;
    const QVector<Compress::FileInformations> files = unpackToMemory(c, input, &ok);
    QVERIFY(!ok);
    QCOMPARE(c.lastError(), expected);
    QCOMPARE(names(files), QStringList { "entry" }); // the whole stream before the bytes is unpacked
    QTemporaryDir tmp;
    QVERIFY(!unpackToDir(c, input, tmp.path()));
    QCOMPARE(c.lastError(), expected);
}

void tst_Compress::undecodableFileNames_data()
{
    QTest::addColumn<QByteArray>("dir"); // below the source, created first; may be empty
    QTest::addColumn<QByteArray>("file"); // in dir
    QTest::addColumn<QString>("expected"); // below the source; empty: the job ends well

    QTest::newRow("file") << QByteArray() << QByteArray("caf\xe9.txt") << "caf\\xE9.txt";
    QTest::newRow("directory") << QByteArray("d\xff\xfe") << QByteArray("inside.txt") << "d\\xFF\\xFE";
    QTest::newRow("deeper") << QByteArray("sub") << QByteArray("\xc3(") << "sub/\\xC3(";
    // Hidden entries are not packed, whatever their names.
    QTest::newRow("hidden") << QByteArray() << QByteArray(".\xff") << QString();
}

void tst_Compress::undecodableFileNames()
{
    QFETCH(QByteArray, dir);
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    QVERIFY(writeFile(src + QStringLiteral("/plain.txt"), "plain"));
    QVERIFY(writeFile(src + QStringLiteral("/sub/fine-\u00fc.txt"), "umlaut"));
    const QByteArray rawDir = dir.isEmpty() ? QFile::encodeName(src) : QFile::encodeName(src) + '/' + dir;
    QVERIFY(::mkdir(rawDir.constData(), 0755) == 0 || errno == EEXIST);
    QVERIFY(createRawFile(rawDir + '/' + file, "content"));
    const auto removeRaw = qScopeGuard([rawDir, file, dir]() { // QDir cannot see them
        ::unlink(QByteArray(rawDir + '/' + file).constData());
        if (!dir.isEmpty())
            ::rmdir(rawDir.constData());
    });

    Compress c;
    bool ok = false;
    const QByteArray bytes = packToMemory(c, src, QString(), &ok);
    if (expected.isEmpty()) {
        QVERIFY2(ok, qPrintable(c.lastError()));
        QCOMPARE(names(unpackToMemory(c, bytes, &ok)), (QStringList { "plain.txt", "sub/fine-\u00fc.txt" }));
        return;
    }
    QVERIFY(!ok);
    QCOMPARE(c.lastError(), QStringLiteral("File name %1/%2 is not valid UTF-8").arg(src, expected));
    QCOMPARE(bytes, QByteArray()); // nothing is written
}

void tst_Compress::symbolicLinksBelowOutDir_data()
{
    QTest::addColumn<QString>("link"); // below out
    QTest::addColumn<QString>("target"); // below the temporary directory
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("bIsDir");

    QTest::newRow("link-to-a-directory-as-parent") << "lnk"
                                                   << "elsewhere"
                                                   << "lnk/x" << false;
    QTest::newRow("link-deeper-down") << "a/lnk"
                                      << "elsewhere"
                                      << "a/lnk/b/c" << false;
    QTest::newRow("directory-entry-through-a-link") << "lnk"
                                                    << "elsewhere"
                                                    << "lnk/sub/" << true;
    QTest::newRow("link-to-a-file-as-the-entry") << "lnk"
                                                 << "elsewhere/victim"
                                                 << "lnk" << false;
    QTest::newRow("dangling-link-as-the-entry") << "lnk"
                                                << "elsewhere/new"
                                                << "lnk" << false;
    QTest::newRow("link-reached-by-dot-dot") << "lnk"
                                             << "elsewhere"
                                             << "a/../lnk/x" << false;
}

void tst_Compress::symbolicLinksBelowOutDir()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, entry);
    QFETCH(bool, bIsDir);
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("out"));
    const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere"));
    QVERIFY(writeFile(elsewhere + QStringLiteral("/victim"), "untouched"));
    QVERIFY(QDir().mkpath(QFileInfo(out + QLatin1Char('/') + link).absolutePath()));
    QVERIFY(QFile::link(tmp.filePath(target), out + QLatin1Char('/') + link));
    const QByteArray bytes = archive({ { QStringLiteral("first.txt"), "first" }, { entry, "payload", bIsDir } });

    Compress c;
    QVERIFY(!unpackToDir(c, bytes, out));
    QCOMPARE(c.lastError(),
        QStringLiteral("Entry %1 would follow the symbolic link %2").arg(entry, out + QLatin1Char('/') + link));
    QCOMPARE(readFile(out + QStringLiteral("/first.txt")), QByteArray("first"));
    QCOMPARE(treeContent(elsewhere), (QMap<QString, QByteArray> { { QStringLiteral("victim"), "untouched" } }));
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "victim" });

    // Links on the way to the output directory are the caller's: followed.
    const QString real = tmp.filePath(QStringLiteral("real"));
    QVERIFY(QDir().mkpath(real));
    QVERIFY(QFile::link(real, tmp.filePath(QStringLiteral("via-link"))));
    QVERIFY2(
        unpackToDir(c, archive({ { QStringLiteral("x/y"), "through" } }), tmp.filePath(QStringLiteral("via-link"))),
        qPrintable(c.lastError()));
    QCOMPARE(readFile(real + QStringLiteral("/x/y")), QByteArray("through"));
}

void tst_Compress::memoryLimit_data()
{
    QTest::addColumn<qint64>("firstSize");
    QTest::addColumn<qint64>("declared");
    QTest::newRow("one-byte-beyond") << qint64(4) << Compress::s_maxMemoryUnpackSize + 1;
    // the most that twelve octal digits hold
    QTest::newRow("68-GB") << qint64(4) << qint64(68719476735);
    // Each entry below the limit, both together one byte beyond it.
    QTest::newRow("all-entries-together") << Compress::s_maxMemoryUnpackSize - 4096 << qint64(4097);
}

void tst_Compress::memoryLimit()
{
    QFETCH(qint64, firstSize);
    QFETCH(qint64, declared);
    // The second entry declares more than it holds; the limit refuses it
    // before its data is read, so the text is not that of a short read.
    const QByteArray tar
        = tarStream({ { QStringLiteral("small"), QByteArray(firstSize, 'k') }, { QStringLiteral("huge"), "x" } });
    const int secondHeader = int(512 + (firstSize + 511) / 512 * 512);
    const QByteArray bytes = bzip2(withDeclaredSize(tar, secondHeader, declared));
    Compress c;
    bool ok = true;
    const QVector<Compress::FileInformations> files = unpackToMemory(c, bytes, &ok);
    QVERIFY(!ok);
    QCOMPARE(c.lastError(),
        QStringLiteral("Entry huge of %1 bytes takes the data unpacked into memory beyond 134217728 bytes")
            .arg(declared));
    QCOMPARE(names(files), QStringList { "small" });

    // Into a directory, which streams, the same archive fails only at the
    // missing data.
    QTemporaryDir tmp;
    QVERIFY(!unpackToDir(c, bytes, tmp.path()));
    QVERIFY(c.lastError().startsWith(QStringLiteral("Could not read")));
}

void tst_Compress::namesCountAgainstMemoryLimit()
{
    // 2,200 empty entries behind names of 65,000 bytes: a small archive whose
    // names alone, as QString holds them, take some 290 MB.
    const int entries = 2200;
    const auto nameOf
        = [](int i) -> QString { return QStringLiteral("%1-").arg(i) + QString(65000, QLatin1Char('n')); };
    const QByteArray bytes = streamedArchive([&](TarFilter& tar) {
        for (int i = 0; i < entries; ++i) {
            if (!tar.addData(nameOf(i), QByteArray(), false))
                return false;
        }
        return true;
    });
    QVERIFY(!bytes.isEmpty());
    QVERIFY(bytes.size() < 1024 * 1024);

    Compress c;
    bool ok = true;
    const QVector<Compress::FileInformations> files = unpackToMemory(c, bytes, &ok);
    QVERIFY(!ok);
    const qint64 held = files.size();
    QVERIFY(held > 0);
    QVERIFY(held * 65000 * qint64(sizeof(QChar)) <= Compress::s_maxMemoryUnpackSize);
    QCOMPARE(c.lastError(),
        QStringLiteral("Entry %1 of 0 bytes takes the data unpacked into memory beyond 134217728 bytes")
            .arg(nameOf(int(held))));
}

void tst_Compress::existingEntryReplaced_data()
{
    QTest::addColumn<QString>("kind"); // what stands at the entry's name before
    QTest::newRow("regular-file") << "file";
    QTest::newRow("hard-link-to-a-file-elsewhere") << "hard-link";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("socket") << "socket";
    QTest::newRow("device-node") << "device";
}

void tst_Compress::existingEntryReplaced()
{
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    const QString out = tmp.filePath(QStringLiteral("out"));
    const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere/victim"));
    QVERIFY(writeFile(elsewhere, "untouched"));
    QVERIFY(QDir().mkpath(out));
    const QByteArray target = QFile::encodeName(out + QStringLiteral("/x"));
    int sock = -1;
    const auto closeSocket = qScopeGuard([&sock]() {
        if (sock >= 0)
            ::close(sock);
    });
    if (kind == QLatin1String("file")) {
        QVERIFY(writeFile(out + QStringLiteral("/x"), "old content that is longer"));
    } else if (kind == QLatin1String("hard-link")) {
        QCOMPARE(::link(QFile::encodeName(elsewhere).constData(), target.constData()), 0);
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(target.constData(), 0644), 0);
    } else if (kind == QLatin1String("socket")) {
        sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        QVERIFY(size_t(target.size()) < sizeof(addr.sun_path));
        qstrncpy(addr.sun_path, target.constData(), sizeof(addr.sun_path));
        QCOMPARE(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    } else if (::mknod(target.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        QSKIP("creating a device node was refused (the test needs root)");
    }

    Compress c;
    QByteArray bytes = archive({ { QStringLiteral("first.txt"), "first" }, { QStringLiteral("x"), "payload" } });
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QSignalSpy finished(&c, &Compress::finished);
    c.uncompress(&in, out);
    if (!QTest::qWaitFor([&finished]() { return finished.count() > 0; }, 10000)) {
        // A job that opened the FIFO for writing waits for a reader: one
        // comes, so that the test fails instead of hanging.
        const int fd = ::open(target.constData(), O_RDONLY | O_NONBLOCK);
        c.waitForFinished();
        if (fd >= 0)
            ::close(fd);
        QFAIL("the job blocked on what stood at the entry's name");
    }
    QVERIFY2(c.success(), qPrintable(c.lastError()));
    QCOMPARE(readFile(out + QStringLiteral("/x")), QByteArray("payload"));
    struct stat st = {};
    QCOMPARE(::lstat(target.constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_nlink, nlink_t(1));
    QCOMPARE(readFile(elsewhere), QByteArray("untouched"));
}

void tst_Compress::packIntoProcessThatNeverReads_data()
{
    QTest::addColumn<bool>("bDestroy"); // ended by the destructor, else by abort()
    QTest::addColumn<int>("dataMiB"); // 1: the wait at the end; 8: a wait while packing
    QTest::newRow("ended-by-abort") << false << 1;
    QTest::newRow("ended-by-the-destructor") << true << 1;
    QTest::newRow("ended-by-abort-while-packing") << false << 8;
    QTest::newRow("ended-by-the-destructor-while-packing") << true << 8;
}

void tst_Compress::packIntoProcessThatNeverReads()
{
    QFETCH(bool, bDestroy);
    QFETCH(int, dataMiB);
    WatchedProcess sink;
    // Never reads its standard input; ends by itself should a failed test leave it.
    sink.start(QStringLiteral("sleep"), { QStringLiteral("120") });
    QVERIFY(sink.waitForStarted());
    const qint64 pid = sink.processId();
    // Random bytes: the archive is far larger than the pipe takes.
    Compress::FileInformations m(QStringLiteral("entry.bin"), false);
    m.fileData = randomBytes(dataMiB * 1024 * 1024, 17);

    auto c = std::make_unique<Compress>();
    // Declared after the controller, so it runs first: an old job that never
    // ends sees the pipe break, and the test fails instead of hanging.
    const auto killSink = qScopeGuard([pid]() { ::kill(pid_t(pid), SIGKILL); });
    QSignalSpy finished(c.get(), &Compress::finished);
    sink.moveToThread(nullptr); // a process is handed over without thread
    c->compress(&sink, QString(), {}, { m }, QString());
    QVERIFY(sink.waiting.tryAcquire(1, 60000)); // the job waits for the last bytes to be taken
    if (bDestroy) {
        const Watchdog watchdog(10, "~Compress");
        c.reset();
    } else {
        c->abort();
        QVERIFY(QTest::qWaitFor([&finished]() { return finished.count() > 0; }, 10000));
        QVERIFY(!c->success());
        QCOMPARE(c->lastError(), QStringLiteral("Aborted"));
    }
    QCOMPARE(sink.thread(), QThread::currentThread()); // handed back
    QCOMPARE(sink.state(), QProcess::Running);
    sink.kill();
    QVERIFY(sink.waitForFinished(10000));
}

void tst_Compress::packIntoProcessMemoryStaysFlat()
{
    // Random bytes: the archive is as large as the data. The helper packs it
    // into a file and into a process that reads everything; the latter may
    // take a few MiB more (what the process has not read yet), not a share
    // of the archive.
    const qint64 dataMiB = 20;
    const qint64 boundKiB = 12 * 1024;
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // In a sanitizer build, freed memory would stay resident in quarantine.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
            env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":quarantine_size_mb=0"));
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(ZORV_PROCESS_MEMORY_HELPER), { QString::number(dataMiB) });
    QVERIFY(helper.waitForFinished(120000));
    const QList<QByteArray> lines = helper.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> result = lines.last().split(' ');
    QVERIFY2(result.size() == 3 && result[0] == "ok", lines.last().constData());
    const qint64 intoFile = result[1].toLongLong();
    const qint64 intoProcess = result[2].toLongLong();
    qDebug("peak growth: %lld KiB into a file, %lld KiB into a process", intoFile, intoProcess);
    QVERIFY2(intoProcess - intoFile < boundKiB,
        qPrintable(QStringLiteral("%1 KiB more into a process than into a file").arg(intoProcess - intoFile)));
}

void tst_Compress::packIntoDeviceThatBuffers_data()
{
    QTest::addColumn<QString>("device"); // draining, stuck, process-that-stops
    QTest::addColumn<QString>("expected"); // empty: the job ends well
    QTest::newRow("written-out-while-packing") << "draining" << QString();
    QTest::newRow("peer-gone-while-packing") << "stuck"
                                             << "Error flushing the archive device (the peer went away)";
    QTest::newRow("process-gone-while-packing") << "process-that-stops"
                                                << "Error flushing the archive device (Error writing to process)";
}

void tst_Compress::packIntoDeviceThatBuffers()
{
    QFETCH(QString, device);
    QFETCH(QString, expected);
    // Random bytes: the archive is larger than the data.
    Compress::FileInformations m(QStringLiteral("entry.bin"), false);
    m.fileData = randomBytes(8 * 1024 * 1024, 5);
    BufferingDevice buffering(device == QLatin1String("draining"));
    QProcess process;
    QIODevice* out = &buffering;
    if (device == QLatin1String("process-that-stops")) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral("head"), { QStringLiteral("-c"), QStringLiteral("1000") });
        QVERIFY(process.waitForStarted());
        out = &process;
    }

    Compress c;
    QCOMPARE(runJob(c, [&]() { c.compress(out, QString(), {}, { m }, QString()); }), expected.isEmpty());
    QCOMPARE(c.lastError(), expected);
    // The job waits while packing: the device never holds a large part of
    // the archive, and one whose peer is gone is given no more.
    const qint64 bound = 6 * 1024 * 1024;
    QVERIFY2(out->bytesToWrite() < bound, qPrintable(QString::number(out->bytesToWrite())));
    QVERIFY2(buffering.peakPending < bound, qPrintable(QString::number(buffering.peakPending)));
    if (expected.isEmpty()) {
        bool ok = false;
        const QVector<Compress::FileInformations> files = unpackToMemory(c, buffering.delivered, &ok);
        QVERIFY(ok);
        QCOMPARE(names(files), QStringList { "entry.bin" });
        QCOMPARE(files[0].fileData, m.fileData);
    }
}

void tst_Compress::threadBoundDevicesRefused_data()
{
    QTest::addColumn<QString>("kind"); // process, local-socket, tcp-socket
    QTest::addColumn<bool>("bOtherThread"); // else in this thread with a parent
    QTest::addColumn<QString>("job"); // pack, pack-tree, unpack-into-directory, unpack-into-memory
    QTest::addColumn<QString>("expected");
    const QString parent
        = QStringLiteral("The %1 has a parent, so the job cannot take it into its thread: give it without parent");
    const QString other = QStringLiteral("The %1 belongs to another thread: start the job in that thread, or move "
                                         "the device to no thread there first (moveToThread(nullptr))");
    const QString process = QStringLiteral("QProcess");
    for (const char* job : { "pack", "unpack-into-directory", "unpack-into-memory" }) {
        QTest::addRow("process-with-parent-%s", job) << "process" << false << job << parent.arg(process);
        QTest::addRow("process-of-another-thread-%s", job) << "process" << true << job << other.arg(process);
    }
    QTest::newRow("process-of-another-thread-pack-tree") << "process" << true << "pack-tree" << other.arg(process);
    QTest::newRow("local-socket-with-parent-pack")
        << "local-socket" << false << "pack" << parent.arg(QStringLiteral("QLocalSocket"));
    QTest::newRow("tcp-socket-of-another-thread-unpack-into-memory")
        << "tcp-socket" << true << "unpack-into-memory" << other.arg(QStringLiteral("QTcpSocket"));
}

void tst_Compress::threadBoundDevicesRefused()
{
    QFETCH(QString, kind);
    QFETCH(bool, bOtherThread);
    QFETCH(QString, job);
    QFETCH(QString, expected);
    failOnCrossThreadUse();
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    QVERIFY(writeFile(src + QStringLiteral("/a.txt"), "a"));
    const QString out = tmp.filePath(QStringLiteral("out"));
    Compress::FileInformations m(QStringLiteral("entry.bin"), false);
    m.fileData = mixedBytes(300000, 3);

    TiedDevice tied(kind, bOtherThread);
    QVERIFY(tied.connected());
    QIODevice* device = tied.device();
    Compress c;
    QSignalSpy finished(&c, &Compress::finished);
    if (job == QLatin1String("pack"))
        c.compress(device, QString(), {}, { m }, QString());
    else if (job == QLatin1String("pack-tree"))
        c.compress(device, src, QStringLiteral("root"));
    else if (job == QLatin1String("unpack-into-directory"))
        c.uncompress(device, out);
    else
        c.uncompress(device);
    // The event loops run meanwhile, as a caller's do: a job that used the
    // device from its pool thread as well crashed, hung or wrote into it.
    QVERIFY(QTest::qWaitFor([&finished]() { return finished.count() > 0; }, 20000));
    QVERIFY(!c.success());
    QCOMPARE(c.lastError(), expected);
    QCOMPARE(device->thread(), tied.owner());
    // Nothing went through the device, which still works in its thread.
    QCOMPARE(tied.backAfter("END"), QByteArray("END"));
    QVERIFY(!QFileInfo::exists(out));
    QVERIFY(c.uncompressedFiles().isEmpty());

    // An abort comes first, as for every other failure.
    c.abort();
    QVERIFY(!runJob(c, [&]() { c.compress(device, QString(), {}, { m }, QString()); }));
    QCOMPARE(c.lastError(), QStringLiteral("Aborted"));
    QCOMPARE(tied.backAfter("AGAIN"), QByteArray("ENDAGAIN"));
}

void tst_Compress::packIntoProcessOfThisThread()
{
    failOnCrossThreadUse();
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    makeTree(src);
    const QString archivePath = tmp.filePath(QStringLiteral("both.tar.bz2"));
    // A process as a caller has it: parentless, in this thread, not moved.
    QProcess sink;
    sink.setStandardOutputFile(archivePath);
    sink.start(QStringLiteral("cat"));
    QVERIFY(sink.waitForStarted());
    Compress::FileInformations m(QStringLiteral("second/entry.bin"), false);
    m.fileData = mixedBytes(2000000, 21);

    // Two jobs in a row on the one process, this thread's event loop running.
    for (int round = 0; round < 2; ++round) {
        Compress c;
        QSignalSpy finished(&c, &Compress::finished);
        if (round == 0)
            c.compress(&sink, src, QStringLiteral("first"));
        else
            c.compress(&sink, QString(), {}, { m }, QString());
        QVERIFY(QTest::qWaitFor([&finished]() { return finished.count() > 0; }, 60000));
        QVERIFY2(c.success(), qPrintable(c.lastError()));
        QCOMPARE(sink.thread(), QThread::currentThread()); // handed back
        QCOMPARE(sink.state(), QProcess::Running);
        QCOMPARE(sink.bytesToWrite(), qint64(0));
    }
    sink.closeWriteChannel();
    QVERIFY(sink.waitForFinished(10000));

    // GNU tar reads both archives, one after the other (-i: past the end
    // blocks of the first).
    const QString unpacked = tmp.filePath(QStringLiteral("unpacked"));
    QVERIFY(QDir().mkpath(unpacked));
    QCOMPARE(QProcess::execute(
                 QStringLiteral("tar"), { QStringLiteral("-xjif"), archivePath, QStringLiteral("-C"), unpacked }),
        0);
    QMap<QString, QByteArray> want;
    const QMap<QString, QByteArray> tree = treeContent(src);
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (it.key() != QLatin1String(".hidden"))
            want.insert(QStringLiteral("first/") + it.key(), it.value());
    }
    want.insert(QStringLiteral("second/entry.bin"), m.fileData);
    QCOMPARE(treeContent(unpacked), want);
}

void tst_Compress::unpackFromProcessOfThisThread_data()
{
    QTest::addColumn<bool>("bIntoDirectory");
    QTest::newRow("into-memory") << false;
    QTest::newRow("into-a-directory") << true;
}

void tst_Compress::unpackFromProcessOfThisThread()
{
    QFETCH(bool, bIntoDirectory);
    failOnCrossThreadUse();
    QTemporaryDir tmp;
    const QByteArray content = mixedBytes(1500000, 8);
    const QString archivePath = tmp.filePath(QStringLiteral("in.tar.bz2"));
    QVERIFY(writeFile(archivePath,
        archive({ { QStringLiteral("dir"), QByteArray(), true }, { QStringLiteral("dir/data.bin"), content } })));
    const QString go = tmp.filePath(QStringLiteral("go"));
    const QString done = tmp.filePath(QStringLiteral("done"));
    QCOMPARE(::mkfifo(QFile::encodeName(go).constData(), 0600), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(done).constData(), 0600), 0);
    // Gives the archive, then, when told, a line on its standard error, and
    // runs on: a process as a caller has it, parentless and in this thread,
    // whose output has come in whole.
    QProcess source;
    source.start(QStringLiteral("sh"),
        { QStringLiteral("-c"),
            QStringLiteral("cat \"$0\"; read line < \"$1\"; echo late >&2; echo > \"$2\"; exec sleep 60"), archivePath,
            go, done });
    const auto stopSource = qScopeGuard([&source]() {
        source.kill();
        source.waitForFinished(10000);
    });
    const qint64 archiveSize = QFileInfo(archivePath).size();
    QVERIFY(QTest::qWaitFor([&]() { return source.bytesAvailable() >= archiveSize; }, 20000));

    // While the job has the process, this thread's event loop must not work
    // on it: a caller's slot here sees its signals only after the job.
    QObject here;
    std::atomic<bool> bHeld { false };
    bool bSeenWhileHeld = false;
    bool bSeen = false;
    connect(&source, &QProcess::readyReadStandardError, &here, [&]() {
        bSeen = true;
        bSeenWhileHeld = bSeenWhileHeld || bHeld;
    });
    const QString out = tmp.filePath(QStringLiteral("out"));
    Compress c;
    int headers = 0;
    // At the first header the job is held: the process writes its line, and
    // this thread's event loop gets two rounds in which it would read it.
    connect(
        &c, &Compress::uncompressInfo, &c,
        [&](qint64, qint64, const QString&) {
            if (headers++ != 0)
                return;
            bHeld = true;
            const Watchdog watchdog(20, "the line on the process's standard error");
            QFile goFifo(go);
            if (goFifo.open(QIODevice::WriteOnly))
                goFifo.write("\n");
            goFifo.close();
            QFile doneFifo(done);
            if (doneFifo.open(QIODevice::ReadOnly))
                doneFifo.readAll();
            for (int round = 0; round < 2; ++round)
                QMetaObject::invokeMethod(
                    &here, []() {}, Qt::BlockingQueuedConnection);
            bHeld = false;
        },
        Qt::DirectConnection);
    QSignalSpy finished(&c, &Compress::finished);
    if (bIntoDirectory)
        c.uncompress(&source, out);
    else
        c.uncompress(&source);
    QVERIFY(QTest::qWaitFor([&finished]() { return finished.count() > 0; }, 20000));
    QVERIFY2(c.success(), qPrintable(c.lastError()));
    QCOMPARE(source.thread(), QThread::currentThread());
    QCOMPARE(source.state(), QProcess::Running);
    if (bIntoDirectory) {
        QCOMPARE(readFile(out + QStringLiteral("/dir/data.bin")), content);
    } else {
        QCOMPARE(names(c.uncompressedFiles()), (QStringList { "dir/", "dir/data.bin" }));
        QCOMPARE(c.uncompressedFiles().at(1).fileData, content);
    }
    QCOMPARE(headers, 2);
    // Handed back, the process is this thread's again.
    QTRY_VERIFY(bSeen);
    QVERIFY(!bSeenWhileHeld);
    QCOMPARE(source.readAllStandardError(), QByteArray("late\n"));
}

void tst_Compress::unreachableSourceEntries_data()
{
    QTest::addColumn<QString>("dir"); // below src, made unreachable; empty: src itself
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("source"); // below src; empty: src itself
    QTest::addColumn<QString>("expected"); // %1: src
    QTest::newRow("unreadable-subdirectory")
        << "secret" << 0700 << QString() << "failed: Directory %1/secret cannot be listed (Permission denied)";
    QTest::newRow("unsearchable-subdirectory")
        << "secret" << 0744 << QString() << "failed: File %1/secret/inside.txt cannot be reached (Permission denied)";
    QTest::newRow("unreadable-source") << QString() << 0700 << QString()
                                       << "failed: Directory %1 cannot be listed (Permission denied)";
    QTest::newRow("source-below-an-unsearchable-directory")
        << "secret" << 0700 << "secret/deeper"
        << "failed: Directory %1/secret/deeper cannot be listed (Permission denied)";
    QTest::newRow("readable-control") << "secret" << 0755 << QString() << "ok";
}

void tst_Compress::unreachableSourceEntries()
{
    QFETCH(QString, dir);
    QFETCH(int, mode);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    // The packing user must reach the temporary directory and the helper.
    QCOMPARE(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString src = tmp.filePath(QStringLiteral("src"));
    QVERIFY(writeFile(src + QStringLiteral("/plain.txt"), "plain"));
    QVERIFY(writeFile(src + QStringLiteral("/secret/inside.txt"), "inside"));
    QVERIFY(writeFile(src + QStringLiteral("/secret/deeper/below.txt"), "below"));
    const QString blocked = dir.isEmpty() ? src : src + QLatin1Char('/') + dir;
    QCOMPARE(::chmod(QFile::encodeName(blocked).constData(), mode_t(mode)), 0);
    const auto restore = qScopeGuard([blocked]() { ::chmod(QFile::encodeName(blocked).constData(), 0755); });

    QCOMPARE(packAsNobody(bin, source.isEmpty() ? src : src + QLatin1Char('/') + source), expected.arg(src));
}

void tst_Compress::pathPastPathMax_data()
{
    QTest::addColumn<bool>("bDirectory"); // a directory past PATH_MAX, else a file
    QTest::newRow("file") << false;
    QTest::newRow("directory") << true;
}

void tst_Compress::pathPastPathMax()
{
    QFETCH(bool, bDirectory);
    QTemporaryDir tmp;
    // QTemporaryDir cannot remove paths this long; rm can.
    const auto removeDeepTree = qScopeGuard([&tmp]() {
        QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), tmp.filePath(QStringLiteral("src")) });
    });
    const QString src = tmp.filePath(QStringLiteral("src"));
    QVERIFY(writeFile(src + QStringLiteral("/plain.txt"), "plain"));
    // Built below descriptors, since mkdir takes no path this long: levels
    // of 100 bytes while the path stays below 4000, then the file or the
    // directory whose path is just past PATH_MAX.
    QString path = src;
    int fd = ::open(QFile::encodeName(src).constData(), O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto descend = [&fd, &path](const QString& level) {
        const QByteArray name = QFile::encodeName(level);
        const int next
            = ::mkdirat(fd, name.constData(), 0755) == 0 ? ::openat(fd, name.constData(), O_DIRECTORY | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
        path += QLatin1Char('/') + level;
        return next >= 0;
    };
    while (path.size() + 101 <= 4000)
        QVERIFY(descend(QString(100, QLatin1Char('d'))));
    const QString last(PATH_MAX - int(path.size()) + 10, QLatin1Char(bDirectory ? 'd' : 'f'));
    if (bDirectory)
        QVERIFY(descend(last));
    const QString fileName = bDirectory ? QStringLiteral("inside.txt") : last;
    const int file = ::openat(fd, QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(file >= 0);
    ::close(file);
    ::close(fd);
    const QString deepFile = path + QLatin1Char('/') + fileName;
    QVERIFY(QFile::encodeName(bDirectory ? path : deepFile).size() >= PATH_MAX);

    Compress c;
    bool ok = true;
    const QByteArray bytes = packToMemory(c, src, QString(), &ok);
    QVERIFY(!ok);
    QCOMPARE(c.lastError(),
        bDirectory ? QStringLiteral("Directory %1 cannot be listed (File name too long)").arg(path)
                   : QStringLiteral("File %1 cannot be reached (File name too long)").arg(deepFile));
    QCOMPARE(bytes, QByteArray()); // nothing is written
}

void tst_Compress::relativePathsInAnyWorkingDirectory_data()
{
    // Qt's text of a working directory whose name is no valid UTF-8 names
    // another directory: relative paths are the system's to resolve.
    QTest::addColumn<QByteArray>("cwd"); // below the temporary directory
    QTest::newRow("Latin-1 name") << QByteArray("caf\xE9");
    QTest::newRow("guard: UTF-8 name") << QByteArray("caf\xC3\xA9");
}

void tst_Compress::relativePathsInAnyWorkingDirectory()
{
    QFETCH(QByteArray, cwd);
    const RawPaths::TemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray work = tmp.raw() + '/' + cwd;
    QVERIFY(RawPaths::writeFile(work + "/src/a.txt", "a") && RawPaths::writeFile(work + "/src/sub/b.txt", "bb"));

    Compress c;
    bool bUnpacked = false;
    bool bEscaped = true;
    QString escapeError;
    bool bPacked = false;
    bool bHeld = false;
    QVector<Compress::FileInformations> held;
    bool bPackedDot = false;
    bool bHeldDot = false;
    QVector<Compress::FileInformations> heldDot;
    {
        const RawPaths::WorkingDirectory in(work);
        QVERIFY(in.entered());
        bUnpacked = unpackToDir(c,
            archive({ { QStringLiteral("x/y.txt"), "y" }, { QStringLiteral("a/../inside.txt"), "inside" } }),
            QStringLiteral("out"));
        // The check of entry names works on the same path.
        bEscaped
            = unpackToDir(c, archive({ { QStringLiteral("first.txt"), "first" }, { QStringLiteral("../x"), "x" } }),
                QStringLiteral("out"));
        escapeError = c.lastError();
        held = unpackToMemory(c, packToMemory(c, QStringLiteral("src"), QStringLiteral("root"), &bPacked), &bHeld);
        // The working directory itself.
        const RawPaths::WorkingDirectory inSource(work + "/src");
        QVERIFY(inSource.entered());
        heldDot
            = unpackToMemory(c, packToMemory(c, QStringLiteral("."), QStringLiteral("root"), &bPackedDot), &bHeldDot);
    }

    QVERIFY2(bUnpacked, qPrintable(c.lastError()));
    QCOMPARE(RawPaths::describe(RawPaths::tree(work + "/out")),
        QByteArray("first.txt: first\ninside.txt: inside\nx/: \nx/y.txt: y\n"));
    QVERIFY(!bEscaped);
    QCOMPARE(escapeError, QStringLiteral("Entry ../x leads outside the output directory"));
    // Nothing went beside the working directory.
    QCOMPARE(RawPaths::names(tmp.raw()), QByteArrayList { cwd });
    QVERIFY(bPacked);
    QVERIFY(bHeld);
    QCOMPARE(names(held), (QStringList { "root//", "root/a.txt", "root/sub/b.txt" }));
    QVERIFY(bPackedDot);
    QVERIFY(bHeldDot);
    QCOMPARE(names(heldDot), names(held));
}

// An output directory that begins with ':' is one of Qt's resources, as QDir
// reads it: the job fails and writes nothing, also not into a directory of
// that name in the working directory.
void tst_Compress::resourceOutputDirectory_data()
{
    QTest::addColumn<QString>("outDir");
    QTest::newRow("a directory of the resources") << s_resources;
    QTest::newRow("a missing one") << QStringLiteral(":/archive-test/missing");
}

void tst_Compress::resourceOutputDirectory()
{
    QFETCH(QString, outDir);
    const RawPaths::TemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray work = tmp.raw() + "/work";
    QVERIFY(RawPaths::writeFile(work + '/' + QFile::encodeName(outDir) + "/mine.txt", "mine"));
    const QByteArray before = RawPaths::describe(RawPaths::tree(work));
    Compress c;
    bool bUnpacked = true;
    {
        const RawPaths::WorkingDirectory in(work);
        QVERIFY(in.entered());
        bUnpacked = unpackToDir(c, archive({ { QStringLiteral("y.txt"), "y" } }), outDir);
    }
    QVERIFY(!bUnpacked);
    QCOMPARE(c.lastError(), QStringLiteral("Error creating directory %1").arg(outDir));
    QCOMPARE(RawPaths::describe(RawPaths::tree(work)), before);
    QVERIFY(before.contains("mine.txt: mine"));
}

// A working directory that was removed has no path: a relative output
// directory there is nowhere, and the job fails. It was once taken as below
// "/", where the entries were written.
void tst_Compress::relativeOutputInARemovedWorkingDirectory()
{
    const RawPaths::TemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray work = tmp.raw() + "/work";
    QCOMPARE(::mkdir(work.constData(), 0755), 0);
    const QByteArray outDir = "zorv-removed-cwd-out-" + QByteArray::number(::getpid());
    const QByteArray atRoot = '/' + outDir;
    QVERIFY(!QFileInfo::exists(QString::fromLatin1(atRoot)));
    Compress c;
    bool bUnpacked = true;
    {
        const RawPaths::WorkingDirectory in(work);
        QVERIFY(in.entered());
        QCOMPARE(::rmdir(work.constData()), 0);
        bUnpacked = unpackToDir(c, archive({ { QStringLiteral("x/y.txt"), "y" } }), QString::fromLatin1(outDir));
    }
    const bool bAtRoot = QFileInfo::exists(QString::fromLatin1(atRoot));
    if (bAtRoot)
        QDir(QString::fromLatin1(atRoot)).removeRecursively();
    QVERIFY(!bAtRoot);
    QVERIFY(!bUnpacked);
    QVERIFY2(c.lastError().startsWith(QLatin1String("Error creating directory ")), qPrintable(c.lastError()));
}

void tst_Compress::sourceDirSpellings_data()
{
    QTest::addColumn<QString>("spelling"); // relative ones are taken in the temporary directory, %1
    QTest::newRow("relative") << "src";
    QTest::newRow("dot-relative") << "./src";
    QTest::newRow("relative-with-slash") << "src/";
    QTest::newRow("down-and-up") << "%1/src/sub/../../src";
    QTest::newRow("doubled-slashes-and-dot") << "%1//src/./";
    QTest::newRow("relative-down-and-up") << "src/sub/..";
}

void tst_Compress::sourceDirSpellings()
{
    QFETCH(QString, spelling);
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    makeTree(src);
    Compress c;
    bool ok = false;
    const QVector<Compress::FileInformations> reference
        = unpackToMemory(c, packToMemory(c, src, QStringLiteral("root"), &ok), &ok);
    QVERIFY(ok);
    QCOMPARE(reference.size(), 7);

    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.path()));
    const auto restore = qScopeGuard([previous]() { QDir::setCurrent(previous); });
    const QString sourceDir = spelling.contains(QLatin1String("%1")) ? spelling.arg(tmp.path()) : spelling;
    const QByteArray bytes = packToMemory(c, sourceDir, QStringLiteral("root"), &ok);
    QVERIFY2(ok, qPrintable(c.lastError()));
    const QVector<Compress::FileInformations> got = unpackToMemory(c, bytes, &ok);
    QVERIFY(ok);
    QCOMPARE(names(got), names(reference));
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i].fileData, reference[i].fileData);
}

void tst_Compress::sourceIsNoDirectory_data()
{
    QTest::addColumn<QString>("source"); // %1: the temporary directory, also the current one
    QTest::addColumn<QString>("destRoot");
    QTest::addColumn<QString>("expected"); // %1 as above; empty: ends well, end blocks only
    QTest::addColumn<bool>("bRefused"); // the job fails before it writes anything
    QTest::newRow("regular-file") << "%1/file.txt" << QString() << "Source %1/file.txt is not a directory" << true;
    QTest::newRow("regular-file-with-root") << "%1/file.txt"
                                            << "root"
                                            << "Source %1/file.txt is not a directory" << true;
    QTest::newRow("regular-file-with-slash") << "%1/file.txt/"
                                             << "root"
                                             << "Source %1/file.txt is not a directory" << true;
    QTest::newRow("relative-link-to-a-file") << "link" << QString() << "Source %1/link is not a directory" << true;
    QTest::newRow("empty-string") << QString() << QString() << "No source directory given" << true;
    QTest::newRow("empty-string-with-root") << QString() << "root"
                                            << "No source directory given" << true;
    // Guards: other kinds of files are no directories either.
    QTest::newRow("guard-fifo") << "%1/fifo" << QString() << "Source %1/fifo is not a directory" << true;
    QTest::newRow("guard-device") << "/dev/null" << QString() << "Source /dev/null is not a directory" << true;
    QTest::newRow("guard-socket") << "%1/socket" << QString() << "Source %1/socket is not a directory" << true;
    QTest::newRow("guard-file-in-proc") << "/proc/self/status" << QString()
                                        << "Source /proc/self/status is not a directory" << true;
    // Qt's resources are what QDir shows: a file is no directory there either.
    QTest::newRow("resource-file") << ":/archive-test/resources/top.txt" << QString()
                                   << "Source :/archive-test/resources/top.txt is not a directory" << true;
    QTest::newRow("resource-file-with-root") << ":/archive-test/resources/top.txt"
                                             << "root"
                                             << "Source :/archive-test/resources/top.txt is not a directory" << true;
    // Controls: a path that does not exist lists no files.
    QTest::newRow("missing") << "%1/missing" << QString() << QString() << false;
    QTest::newRow("missing-with-root") << "%1/missing"
                                       << "root"
                                       << "File %1/missing does not exist" << false;
    QTest::newRow("missing-resource") << ":/archive-test/missing" << QString() << QString() << false;
}

void tst_Compress::sourceIsNoDirectory()
{
    QFETCH(QString, source);
    QFETCH(QString, destRoot);
    QFETCH(QString, expected);
    QFETCH(bool, bRefused);
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("file.txt")), "a file, not a tree"));
    QVERIFY(QFile::link(QStringLiteral("file.txt"), tmp.filePath(QStringLiteral("link"))));
    QCOMPARE(::mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("fifo"))).constData(), 0644), 0);
    const BoundSocket socket(tmp.filePath(QStringLiteral("socket")));
    QVERIFY(socket.bound());
    // The current directory holds files too: an empty source must not pack it.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.path()));
    const auto restore = qScopeGuard([previous]() { QDir::setCurrent(previous); });

    Compress c;
    bool ok = false;
    const QByteArray bytes = packToMemory(c, source.arg(tmp.path()), destRoot, &ok);
    const QString text = expected.arg(tmp.path());
    QCOMPARE(c.lastError(), text);
    QCOMPARE(ok, text.isEmpty());
    if (bRefused)
        QCOMPARE(bytes, QByteArray());
    if (ok) {
        QVERIFY(unpackToMemory(c, bytes, &ok).isEmpty());
        QVERIFY(ok);
    }
}

void tst_Compress::fifoAtASourceFileAtTheOpen()
{
    // The listing and the type check see a regular file; at the open a FIFO
    // stands at its name. A job that waits there for a writer cannot be
    // aborted, waited for or destroyed.
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    const QString victim = src + QStringLiteral("/victim.txt");
    QVERIFY(writeFile(victim, "regular at first"));
    ArchiveTest::FifoAtNextOwnerLookup race(tmp.filePath(QStringLiteral("fifo")), victim);
    QVERIFY(race.created());

    Compress c;
    QSignalSpy finished(&c, &Compress::finished);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    c.compress(&out, src, QString());
    if (!QTest::qWaitFor([&finished]() { return finished.count() > 0; }, 10000)) {
        race.releaseReader();
        c.waitForFinished();
        QFAIL("the job blocked in the open of a FIFO");
    }
    QVERIFY(race.swapped());
    QVERIFY(!c.success());
    QCOMPARE(c.lastError(), QStringLiteral("%1 isn't a directory or a regular file").arg(victim));
}

void tst_Compress::cjkNamesHeldAsCounted()
{
    // Names of 20,000 CJK characters, 60,000 bytes of UTF-8 each, from which
    // a decoder makes strings with room for 60,000 characters; then NUL bytes
    // that fill what the job may hold up to 64 KiB for the records.
    const int nameCount = 8;
    const int nameLength = 20000;
    const auto nameOf = [nameLength](int i) { return QString(nameLength, QChar(0x4e00 + i)); };
    const qint64 namesCounted = qint64(nameCount) * (nameLength + 1) * qint64(sizeof(QChar));
    const qint64 filler = Compress::s_maxMemoryUnpackSize - namesCounted - 64 * 1024;
    const QByteArray bytes = streamedArchive([&](TarFilter& tar) {
        for (int i = 0; i < nameCount; ++i) {
            if (!tar.addData(nameOf(i), QByteArray("x"), i == nameCount - 1)) // the last a directory
                return false;
        }
        QFile zeros(QStringLiteral("/dev/zero"));
        TarFilter::FileInformations fi;
        fi.fileName = QStringLiteral("filler");
        fi.fileSize = filler;
        return zeros.open(QIODevice::ReadOnly) && tar.addData(fi, &zeros);
    });
    QVERIFY(!bytes.isEmpty());

    Compress c;
    bool ok = false;
    const QVector<Compress::FileInformations> files = unpackToMemory(c, bytes, &ok);
    QVERIFY2(ok, qPrintable(c.lastError()));
    QCOMPARE(files.size(), nameCount + 1);
    QCOMPARE(files[nameCount - 1].outputFileName, nameOf(nameCount - 1) + QLatin1Char('/'));
    qint64 held = 0;
    for (const Compress::FileInformations& fi : files)
        held += qint64(fi.outputFileName.capacity()) * qint64(sizeof(QChar)) + fi.fileData.capacity();
    QVERIFY2(held <= Compress::s_maxMemoryUnpackSize,
        qPrintable(QStringLiteral("%1 bytes held beyond the bound").arg(held - Compress::s_maxMemoryUnpackSize)));
}

void tst_Compress::fileReplacedAtTheOpen_data()
{
    QTest::addColumn<int>("size"); // of the file renamed over victim.txt, 16 bytes
    QTest::newRow("longer") << 5000;
    QTest::newRow("shorter") << 4;
}

void tst_Compress::fileReplacedAtTheOpen()
{
    // The listing and the type check see one file; at the open another one
    // stands at its name. GNU tar must find one whole version in the archive,
    // not the old size over the new bytes.
    QFETCH(int, size);
    QTemporaryDir tmp;
    const QString src = tmp.filePath(QStringLiteral("src"));
    const QString victim = src + QStringLiteral("/victim.txt");
    QVERIFY(writeFile(victim, "regular at first"));
    QVERIFY(writeFile(src + QStringLiteral("/zz-other.txt"), "other"));
    const QString replacement = tmp.filePath(QStringLiteral("replacement"));
    const QByteArray after = mixedBytes(size, 31);
    QVERIFY(writeFile(replacement, after));
    const QDateTime mtime = QDateTime::fromSecsSinceEpoch(1600000000);
    {
        QFile f(replacement);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(mtime, QFileDevice::FileModificationTime));
    }
    const ArchiveTest::RenameAtNextOwnerLookup race(replacement, victim);

    Compress c;
    bool ok = false;
    const QByteArray bytes = packToMemory(c, src, QString(), &ok);
    QVERIFY2(ok, qPrintable(c.lastError()));
    QVERIFY(race.swapped());
    const QString out = tmp.filePath(QStringLiteral("out"));
    QVERIFY(untar(bytes, out));
    QCOMPARE(treeContent(out),
        (QMap<QString, QByteArray> {
            { QStringLiteral("victim.txt"), after }, { QStringLiteral("zz-other.txt"), "other" } }));
    QCOMPARE(QFileInfo(out + QStringLiteral("/victim.txt")).lastModified(), mtime);
}

void tst_Compress::resourceSources_data()
{
    QTest::addColumn<QString>("source"); // the directory form's source; empty: the list form
    QTest::addColumn<QString>("destRoot");
    QTest::newRow("directory-form") << s_resources << "res";
    QTest::newRow("directory-form-without-root") << s_resources << QString();
    QTest::newRow("directory-form-spelled-with-dot-dot") << s_resources + QStringLiteral("/sub/../") << "res";
    QTest::newRow("list-form") << QString() << "res";
}

void tst_Compress::resourceSources()
{
    // A tree of Qt's resources, registered at run time: what QDir lists and
    // QFile reads goes in, never an archive that leaves it out.
    QFETCH(QString, source);
    QFETCH(QString, destRoot);
    const QString disk = QStringLiteral(ZORV_TEST_RESOURCES);
    QMap<QString, QByteArray> want;
    Compress c;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    const qint64 packedFrom = QDateTime::currentSecsSinceEpoch();
    if (source.isEmpty()) {
        // A resource file by its own path, and one below a resource root.
        Compress::FileInformations top(s_resources + QStringLiteral("/top.txt"), true);
        top.outputFileName = QStringLiteral("top.txt");
        const Compress::FileInformations repeated(QStringLiteral("sub/repeated.txt"), false);
        QVERIFY(runJob(c, [&]() { c.compress(&out, s_resources, { top, repeated }, {}, destRoot); }));
        for (const char* name : { "top.txt", "sub/repeated.txt" })
            want.insert(QLatin1String(name), readFile(disk + QLatin1Char('/') + QLatin1String(name)));
    } else {
        QVERIFY(runJob(c, [&]() { c.compress(&out, source, destRoot); }));
        want = treeContent(disk);
    }
    const qint64 packedUntil = QDateTime::currentSecsSinceEpoch();
    QVERIFY2(c.success(), qPrintable(c.lastError()));
    qint64 realSize = 0;
    for (const QByteArray& data : want)
        realSize += data.size();
    QCOMPARE(c.fileSizeInfo().realSize, realSize);

    QTemporaryDir tmp;
    const QString unpacked = tmp.filePath(QStringLiteral("unpacked"));
    QVERIFY(untar(bytes, unpacked));
    const QString prefix = destRoot.isEmpty() ? QString() : destRoot + QLatin1Char('/');
    QCOMPARE(treeContent(unpacked + QLatin1Char('/') + prefix), want);
    // Data of this process, like in-memory entries: owned by the current
    // user; read-only, as Qt shows it, directories can be entered.
    const auto entries = archiveEntries(bytes);
    QVERIFY(!entries.isEmpty());
    for (const auto& [fi, data] : entries) {
        QCOMPARE(fi.uid, int(::getuid()));
        QCOMPARE(fi.gid, int(::getgid()));
        const bool bDir = fi.fileType == TarFilter::directory;
        QCOMPARE(fi.mode.toInt(), bDir ? 0x555 : 0x444);
        QCOMPARE(qint64(data.size()), fi.fileSize);
        if (bDir) {
            // rcc stores no time for a directory: the time of packing, not 1970.
            QVERIFY2(fi.mtime >= packedFrom && fi.mtime <= packedUntil, qPrintable(QString::number(fi.mtime)));
            continue;
        }
        const QFileInfo original(disk + QLatin1Char('/') + fi.fileName.mid(prefix.size()));
        QCOMPARE(fi.mtime, time_t(original.lastModified().toSecsSinceEpoch())); // as rcc stored it
    }
}

void tst_Compress::listFormSourceKinds_data()
{
    // The list form's disk file, given as an absolute path of each kind.
    QTest::addColumn<QString>("path"); // %1: the temporary directory
    QTest::addColumn<QString>("expected"); // %1: the path; empty: one entry, "entry"
    const QString noFile = QStringLiteral("%1 isn't a directory or a regular file");
    // Guards of what today's code does.
    QTest::newRow("guard-regular-file") << "%1/file.txt" << QString();
    QTest::newRow("guard-directory") << "%1/dir" << QString();
    QTest::newRow("guard-link-to-a-directory") << "%1/dir-link" << QString();
    QTest::newRow("guard-missing") << "%1/missing"
                                   << "File %1 does not exist";
    QTest::newRow("guard-empty-path") << QString() << "File  does not exist";
    QTest::newRow("guard-fifo") << "%1/fifo" << noFile;
    QTest::newRow("guard-device") << "/dev/null" << noFile;
    QTest::newRow("guard-socket") << "%1/socket" << noFile;
    // As GNU tar does: the size the system gives, 0 for most of /proc.
    QTest::newRow("guard-file-in-proc") << "/proc/self/status" << QString();
    // Qt's resources, as QFileInfo and QFile show them.
    QTest::newRow("resource-file") << s_resources + QStringLiteral("/top.txt") << QString();
    QTest::newRow("resource-file-compressed-by-rcc") << s_resources + QStringLiteral("/sub/repeated.txt") << QString();
    QTest::newRow("resource-directory") << s_resources + QStringLiteral("/sub") << QString();
    QTest::newRow("guard-missing-resource") << ":/archive-test/missing"
                                            << "File %1 does not exist";
}

void tst_Compress::listFormSourceKinds()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("file.txt")), "plain"));
    QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("dir"))));
    QVERIFY(QFile::link(tmp.filePath(QStringLiteral("dir")), tmp.filePath(QStringLiteral("dir-link"))));
    QCOMPARE(::mkfifo(QFile::encodeName(tmp.filePath(QStringLiteral("fifo"))).constData(), 0644), 0);
    const BoundSocket socket(tmp.filePath(QStringLiteral("socket")));
    QVERIFY(socket.bound());
    if (path.contains(QLatin1String("%1")))
        path = path.arg(tmp.path());

    Compress::FileInformations fi(path, true);
    fi.outputFileName = QStringLiteral("entry");
    Compress c;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    const bool ok = runJob(c, [&]() { c.compress(&out, QString(), { fi }, {}, QString()); });
    if (!expected.isEmpty()) {
        QVERIFY(!ok);
        QCOMPARE(c.lastError(), expected.contains(QLatin1String("%1")) ? expected.arg(path) : expected);
        return;
    }
    QVERIFY2(ok, qPrintable(c.lastError()));
    const auto entries = archiveEntries(bytes);
    QCOMPARE(entries.size(), 1);
    const QFileInfo info(path);
    const TarFilter::FileInformations& header = entries[0].first;
    QCOMPARE(header.fileName, QStringLiteral("entry"));
    QCOMPARE(header.fileType, info.isDir() ? TarFilter::directory : TarFilter::regular);
    QCOMPARE(entries[0].second, info.isDir() ? QByteArray() : readFile(path).left(int(info.size())));
    QCOMPARE(header.fileSize, info.isDir() ? qint64(0) : info.size());
    QCOMPARE(header.uid, info.isNativePath() ? int(info.ownerId()) : int(::getuid()));
}

void tst_Compress::abortAtAChunkSaysAborted_data()
{
    // The entries: the disk file a.bin (1,500,001 bytes), then the in-memory
    // entries m.bin (700,001) and last.bin (300,001); none ends at a block.
    QTest::addColumn<int>("entry"); // the abort comes in its progress; 0: no abort
    QTest::addColumn<qint64>("copied"); // at the chunk that reaches this; -1: before the entry
    QTest::addColumn<qint64>("deviceLimit"); // the archive device fails beyond; -1: never
    QTest::addColumn<QString>("expected");
    const QString aborted = QStringLiteral("Aborted");
    // After an entry's last chunk its padding goes out, into the aborted
    // bzip2 layer, which takes nothing: that failure is the abort's.
    QTest::newRow("last-chunk-of-a-disk-file") << 1 << qint64(1500001) << qint64(-1) << aborted;
    QTest::newRow("last-chunk-of-an-in-memory-entry") << 2 << qint64(700001) << qint64(-1) << aborted;
    QTest::newRow("last-chunk-of-the-last-entry") << 3 << qint64(300001) << qint64(-1) << aborted;
    QTest::newRow("guard-first-chunk-of-a-disk-file") << 1 << qint64(1048576) << qint64(-1) << aborted;
    QTest::newRow("guard-before-an-in-memory-entry") << 2 << qint64(-1) << qint64(-1) << aborted;
    // Not aborted: the device's own failure is reported.
    QTest::newRow("guard-device-fails-without-abort")
        << 0 << qint64(-1) << qint64(5000) << "Could not write 1048576 bytes to QIODevice";
}

void tst_Compress::abortAtAChunkSaysAborted()
{
    QFETCH(int, entry);
    QFETCH(qint64, copied);
    QFETCH(qint64, deviceLimit);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.filePath(QStringLiteral("a.bin")), mixedBytes(1500001, 41)));
    Compress::FileInformations m(QStringLiteral("m.bin"), false);
    m.fileData = mixedBytes(700001, 42);
    Compress::FileInformations last(QStringLiteral("last.bin"), false);
    last.fileData = mixedBytes(300001, 43);

    Compress c;
    // The progress signals come from the pool thread and hold the job while
    // another thread aborts.
    int started = 0;
    connect(
        &c, &Compress::compressInfo, &c,
        [&](qint64, qint64 count, const QString&) {
            started = int(count);
            if (count == entry && copied < 0)
                inOtherThread([&c]() { c.abort(); });
        },
        Qt::DirectConnection);
    connect(
        &c, &Compress::compressInfoEx, &c,
        [&](qint64, qint64 count, qint64, qint64 done, const QString&, qint64) {
            if (count == entry && done == copied)
                inOtherThread([&c]() { c.abort(); });
        },
        Qt::DirectConnection);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    FailingDevice failing(deviceLimit);
    QIODevice* out = deviceLimit < 0 ? static_cast<QIODevice*>(&buffer) : &failing;
    QVERIFY(!runJob(c, [&]() {
        c.compress(
            out, tmp.path(), { Compress::FileInformations(QStringLiteral("a.bin"), false) }, { m, last }, QString());
    }));
    QCOMPARE(c.lastError(), expected);
    if (entry > 0) {
        QCOMPARE(started, entry); // no entry after the abort
        Compress reader;
        bool ok = true;
        unpackToMemory(reader, bytes, &ok);
        QVERIFY(!ok);
    }
}

void tst_Compress::compressedSizeIsWhatTheDeviceGot_data()
{
    QTest::addColumn<QString>("device"); // process, local-socket, file, file-appended
    QTest::newRow("process") << "process";
    QTest::newRow("local-socket") << "local-socket";
    // Guards: a file's size, as before, also with what it held before.
    QTest::newRow("guard-file") << "file";
    QTest::newRow("guard-file-appended") << "file-appended";
}

void tst_Compress::compressedSizeIsWhatTheDeviceGot()
{
    QFETCH(QString, device);
    failOnCrossThreadUse();
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("archive.tar.bz2"));
    const QByteArray before = device == QLatin1String("file-appended") ? QByteArray(1000, 'p') : QByteArray();
    QVERIFY(writeFile(path, before));
    Compress::FileInformations m(QStringLiteral("entry.bin"), false);
    m.fileData = mixedBytes(3000000, 44); // four bzip2 blocks

    // What the device got is read where it arrives: the file cat writes, the
    // server's end of the socket, the file itself.
    QFile file(path);
    QProcess cat;
    QLocalServer server;
    QLocalSocket client;
    QByteArray received;
    QIODevice* out = &file;
    if (device == QLatin1String("process")) {
        cat.setStandardOutputFile(path);
        cat.start(QStringLiteral("cat"));
        QVERIFY(cat.waitForStarted());
        out = &cat;
    } else if (device == QLatin1String("local-socket")) {
        QVERIFY(server.listen(QStringLiteral("zorv-size-%1").arg(QCoreApplication::applicationPid())));
        client.connectToServer(server.fullServerName());
        QVERIFY(client.waitForConnected(10000));
        QVERIFY(server.waitForNewConnection(10000));
        QLocalSocket* peer = server.nextPendingConnection();
        connect(peer, &QIODevice::readyRead, peer, [peer, &received]() { received += peer->readAll(); });
        out = &client;
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    }

    // This thread's event loop runs meanwhile, as the server's end reads here.
    Compress c;
    QSignalSpy finished(&c, &Compress::finished);
    c.compress(out, QString(), {}, { m }, QString());
    QVERIFY(QTest::qWaitFor([&finished]() { return finished.count() > 0; }, 60000));
    QVERIFY2(c.success(), qPrintable(c.lastError()));
    const qint64 reported = c.fileSizeInfo().compressedSize;
    if (device == QLatin1String("process")) {
        cat.closeWriteChannel();
        QVERIFY(cat.waitForFinished(10000));
        received = readFile(path);
    } else if (device == QLatin1String("local-socket")) {
        QTRY_VERIFY(received.size() >= reported && reported > 0);
    } else {
        file.close();
        received = readFile(path).mid(before.size());
        QCOMPARE(reported, qint64(before.size() + received.size()));
        QCOMPARE(reported, QFileInfo(path).size());
    }
    if (!device.startsWith(QLatin1String("file")))
        QCOMPARE(reported, qint64(received.size()));
    bool ok = false;
    const QVector<Compress::FileInformations> files = unpackToMemory(c, received, &ok);
    QVERIFY(ok);
    QCOMPARE(names(files), QStringList { "entry.bin" });
}

QTEST_GUILESS_MAIN(tst_Compress)
#include "tst_compress.moc"
