// Copyright (c) ZORV framework developers. All rights reserved.

#include "rawpaths.h"
#include "zorvtools_filesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Makes missing parent directories first, so a deep path takes one call; true only if every byte
// was written.
bool writeFile(const QString& path, const QByteArray& content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Gives a marker text when the file cannot be opened, so a missing file never equals empty or
// expected content.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool makeDir(const QString& path)
{
    return QDir().mkpath(path);
}

// On this platform QFile::link makes a symbolic link named link that points to target.
bool makeLink(const QString& target, const QString& link)
{
    return QFile::link(target, link);
}

// Hidden and system entries are listed too, sorted by name, so a comparison sees everything left
// in the directory.
QStringList allEntries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Resolves links and dots; the result is empty for a path that does not exist.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The tree of a row of removeNamesBeginningWithColon_data below root, and
// the file outside it that a link points to.
bool makeColonTree(const QString& root, const QString& outside, const QString& name, bool bLink)
{
    // A row name such as ":sub/x" gets its directories from writeFile; a link is made directly
    // below root, since makeLink makes no directories.
    const QString path = root + QLatin1Char('/') + name;
    return writeFile(outside, "someone else's") && writeFile(root + QStringLiteral("/plain"), "plain")
        && (bLink ? makeLink(outside, path) : writeFile(path, "colon"));
}

// The tree of a row of copyNamesAsBytes_data below root: "plain", the files
// (each holding its path) and a link to the file outside.
bool makeByteTree(
    const QByteArray& root, const QByteArrayList& files, const QByteArray& link, const QByteArray& outside)
{
    // Works on byte paths through RawPaths, so names that are no valid UTF-8 are made exactly as
    // given.
    if (!RawPaths::writeFile(outside, "someone else's") || !RawPaths::writeFile(root + "/plain", "plain"))
        return false;
    for (const QByteArray& file : files) {
        if (!RawPaths::writeFile(root + '/' + file, "content of " + file))
            return false;
    }
    // An empty link means the row has none; otherwise ::symlink must return 0, with the outside
    // file as the target.
    return link.isEmpty() || ::symlink(outside.constData(), QByteArray(root + '/' + link).constData()) == 0;
}

// The tree of the current row of copyNamesAsBytes_data, below tmp: "root",
// and the file "outside" that its link points to.
bool makeRowTree(const RawPaths::TemporaryDir& tmp)
{
    // QFETCH reads the current row, so this only works inside a test function whose data has the
    // files and link columns.
    QFETCH(QByteArrayList, files);
    QFETCH(QByteArray, link);
    return tmp.isValid() && makeByteTree(tmp.raw() + "/root", files, link, tmp.raw() + "/outside");
}

// stat follows links, so a link counts as its target; -1 tells a path that cannot be stat'ed apart
// from size 0.
qint64 statSize(const QByteArray& path)
{
    struct stat st = {};
    return ::stat(path.constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

// What getDirectorySize counts for a tree without hidden entries: the sizes of
// the directory entries and of the files, links followed.
qint64 sizeByTheRule(const QByteArray& root)
{
    // The root's own directory entry counts, then every entry of the tree.
    qint64 total = statSize(root);
    const QMap<QByteArray, QByteArray> entries = RawPaths::tree(root);
    // RawPaths::tree ends directory keys with '/' and gives links a value beginning "-> "; both
    // are measured by stat, which follows a link to its target, and files by their content length.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        total += it.key().endsWith('/') || it.value().startsWith("-> ") ? statSize(root + '/' + it.key())
                                                                        : qint64(it.value().size());
    return total;
}

// An entry that no listing by QDir shows: a FIFO, a socket, a dangling
// symbolic link, a device node, or a link to a FIFO (beside it).
bool makeSystemEntry(const QByteArray& path, const QString& kind)
{
    // Each kind returns false when the system refuses it, and the callers then skip the row.
    if (kind == QLatin1String("FIFO"))
        return ::mkfifo(path.constData(), 0644) == 0;
    if (kind == QLatin1String("dangling link"))
        return ::symlink("nowhere", path.constData()) == 0;
    if (kind == QLatin1String("device node"))
        return ::mknod(path.constData(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    // The FIFO is made beside the link under path + "-fifo", so the link points at a real FIFO
    // rather than nowhere.
    if (kind == QLatin1String("link to a FIFO")) {
        const QByteArray fifo = path + "-fifo";
        return ::mkfifo(fifo.constData(), 0644) == 0 && ::symlink(fifo.constData(), path.constData()) == 0;
    }
    // Any other kind, in practice "socket": binding a Unix socket to path creates the entry.
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed array; a path that would not fit with its terminating null is refused
    // rather than cut short.
    if (size_t(path.size()) >= sizeof(addr.sun_path))
        return false;
    qstrncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bBound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    // Closing the descriptor leaves the socket file in place; only the result of bind is returned.
    if (fd >= 0)
        ::close(fd);
    return bBound;
}

// Shared by the copy-and-size and the removal tests, so both run over the same five kinds.
void addSystemEntryRows()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : { "FIFO", "socket", "dangling link", "device node", "link to a FIFO" })
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// The lookup helper's "key=value" lines; a key may repeat.
struct HelperOutput
{
    // Keys as printed before the first '=', values as the rest of the line.
    QMultiMap<QString, QString> values;
    // Every value of key in the order the helper printed them.
    QStringList list(const QString& key) const
    {
        QStringList l = values.values(key);
        std::reverse(l.begin(), l.end()); // QMultiMap gives the latest first
        return l;
    }
    // For a repeated key QMultiMap::value gives the most recently inserted value, the last one
    // printed.
    QString value(const QString& key) const { return values.value(key); }
};

} // namespace

// Part of the tests run in this process; the lookups run in a helper program copied into a tree
// that initTestCase builds, with HOME pointing into that tree.
class tst_Filesystem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void searchDirectories_data();
    void searchDirectories();
    void projectConfigFile();
    void findConfigFile_data();
    void findConfigFile();
    void findFileDirectly_data();
    void findFileDirectly();
    void directoryLookup_data();
    void directoryLookup();
    void copyFromSearchDirectories_data();
    void copyFromSearchDirectories();
    void copyEmptySourceLooksNothingUp();

    void copyMergesIntoDestination();
    void copyFailures_data();
    void copyFailures();
    void copyOntoItself_data();
    void copyOntoItself();
    void copyIntoOwnSubdirectory();
    void emptyPathIsNotTheWorkingDirectory();
    void removeKeepsHiddenAndLinkTargets();
    void removeCleanTree();
    void removeWithBaseDirectory();
    void removeRelativeOrMissing();
    void removeNamesBeginningWithColon_data();
    void removeNamesBeginningWithColon();
    void copyNamesBeginningWithColon_data();
    void copyNamesBeginningWithColon();
    void copyNamesAsBytes_data();
    void copyNamesAsBytes();
    void removeNamesAsBytes_data();
    void removeNamesAsBytes();
    void sizeOfNamesAsBytes_data();
    void sizeOfNamesAsBytes();
    void relativePathsInAnyWorkingDirectory_data();
    void relativePathsInAnyWorkingDirectory();
    void copyOrderIgnoresCase();
    void resourceDirectories();
    void systemEntriesInCopyAndSize_data();
    void systemEntriesInCopyAndSize();
    void removeSystemEntries_data();
    void removeSystemEntries();
    void directorySize();
    void postgresExecutablePath_data();
    void postgresExecutablePath();

private:
    // Copies @p helper to @p dir and runs it there with HOME at m_home.
    HelperOutput runHelper(
        const QString& helper, const QString& dir, const QStringList& args, const QString& workingDir = QString());
    // Runs the helper built with a build base path, from the application directory outside the
    // build tree.
    HelperOutput runOutside(const QStringList& args, const QString& workingDir = QString())
    {
        return runHelper(QStringLiteral(ZORV_DIRS_HELPER), m_appBin, args, workingDir);
    }

    QTemporaryDir m_tree; // application tree outside the build tree, and HOME
    // HOME for this process and the helper alike; expected lookup results are built from it.
    QString m_home;
    QString m_appBin; // application directory of the helper outside the build tree
    QString m_appShare; // m_appBin + "/share/Kyb"
    QString m_parentShare; // m_appBin + "/../share/Kyb"
    // The home directory's share tree, searched after both application share trees.
    QString m_homeShare;
};

void tst_Filesystem::initTestCase()
{
    QVERIFY(m_tree.isValid());
    // Canonical so that expected paths match the helper's answers even when the temporary
    // directory's path runs through a link.
    const QString root = canonical(m_tree.path());
    m_home = root + QStringLiteral("/home");
    m_appBin = root + QStringLiteral("/app/bin");
    m_appShare = m_appBin + QStringLiteral("/share/Kyb");
    // Kept with its "..", since the lookup returns the path as joined (the "parent" row of
    // findConfigFile).
    m_parentShare = m_appBin + QStringLiteral("/../share/Kyb");
    m_homeShare = m_home + QStringLiteral("/share/Kyb");
    QVERIFY(makeDir(m_home));
    QVERIFY(makeDir(m_appShare));
    QVERIFY(makeDir(m_parentShare));
    QVERIFY(makeDir(m_homeShare));
    // Nothing a test does may reach the real home directory.
    qputenv("HOME", QFile::encodeName(m_home));
    // QDir::homePath reads HOME, so this proves the setting took before any test runs.
    QCOMPARE(QDir::homePath(), m_home);

    // Lookup fixtures. The application's share tree is searched whole before
    // the next directory, depth-first, by name ignoring case.
    QVERIFY(writeFile(m_appShare + QStringLiteral("/deep/er/svc.xml"), "app"));
    // The home copy of svc.xml is shallower but must lose to the deep one in the application's
    // share tree.
    QVERIFY(writeFile(m_homeShare + QStringLiteral("/svc.xml"), "home"));
    // "a" comes before "B" only when case is ignored, so a/deep/order.xml must win over the
    // shallower B/order.xml.
    QVERIFY(writeFile(m_appShare + QStringLiteral("/a/deep/order.xml"), "a"));
    QVERIFY(writeFile(m_appShare + QStringLiteral("/B/order.xml"), "B"));
    // The same name directly in the share tree and in its subdirectory a; the direct one must win.
    QVERIFY(writeFile(m_appShare + QStringLiteral("/direct.xml"), "direct"));
    QVERIFY(writeFile(m_appShare + QStringLiteral("/a/direct.xml"), "nested"));
    // Reachable only inside a hidden directory, so the home copy must be found instead.
    QVERIFY(writeFile(m_appShare + QStringLiteral("/.hidden/hidden.xml"), "hidden"));
    QVERIFY(writeFile(m_homeShare + QStringLiteral("/hidden.xml"), "home"));
    // linked.xml lies outside every search tree and is reachable only through the link "link",
    // which the lookup must not enter.
    QVERIFY(writeFile(root + QStringLiteral("/elsewhere/linked.xml"), "linked"));
    QVERIFY(makeLink(root + QStringLiteral("/elsewhere"), m_appShare + QStringLiteral("/link")));
    // The share beside the parent is searched before the home share, so "parent" resolves there.
    QVERIFY(writeFile(m_parentShare + QStringLiteral("/parent.xml"), "parent"));
    QVERIFY(writeFile(m_homeShare + QStringLiteral("/parent.xml"), "home"));
    QVERIFY(writeFile(m_homeShare + QStringLiteral("/x/y/z/homeonly.xml"), "home"));
    // A plain file tpl in the application share and a directory tpl beside the parent: a directory
    // lookup must pass over the file.
    QVERIFY(writeFile(m_appShare + QStringLiteral("/tpl"), "a plain file"));
    QVERIFY(makeDir(m_parentShare + QStringLiteral("/tpl")));
    // A directory directly in home, for lookups of the project kind.
    QVERIFY(makeDir(m_home + QStringLiteral("/projdir")));
}

HelperOutput tst_Filesystem::runHelper(
    const QString& helper, const QString& dir, const QStringList& args, const QString& workingDir)
{
    HelperOutput output;
    const QString program = dir + QLatin1Char('/') + QFileInfo(helper).fileName();
    // Copies only when the program is not there yet, so later calls in the same directory reuse
    // the first copy.
    if (!QFileInfo::exists(program) && !QFile::copy(helper, program)) {
        qWarning("cannot copy %s to %s", qPrintable(helper), qPrintable(program));
        return output;
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home);
    process.setProcessEnvironment(env);
    // Without a given working directory the helper runs in the tree root.
    process.setWorkingDirectory(workingDir.isEmpty() ? m_tree.path() : workingDir);
    process.start(program, args);
    // A timeout, a crash or a nonzero exit all give an empty output, which makes the caller's
    // comparisons fail with the helper's errors logged.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("helper failed: %s", process.readAllStandardError().constData());
        return output;
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        // eq > 0 skips lines without '=' and lines with an empty key; a value may itself contain
        // '='.
        const int eq = line.indexOf('=');
        if (eq > 0)
            output.values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return output;
}

// Outside the build tree, inside it, and inside it with a helper built without a build base path.
void tst_Filesystem::searchDirectories_data()
{
    QTest::addColumn<bool>("insideBuildTree");
    QTest::addColumn<bool>("emptyBuildBasePath");

    QTest::newRow("program outside the build tree") << false << false;
    QTest::newRow("program inside the build tree") << true << false;
    QTest::newRow("library without build base path, program inside") << true << true;
}

void tst_Filesystem::searchDirectories()
{
    QFETCH(bool, insideBuildTree);
    QFETCH(bool, emptyBuildBasePath);

    // The build tree's root as configured; when it is empty these rows have nothing to check.
    const QString base = QString::fromLocal8Bit(ZORV_TEST_BUILD_BASE_PATH);
    if (base.isEmpty())
        QSKIP("configured without a build base path");

    // A temporary directory of its own inside the build tree, or the one outside.
    QTemporaryDir inTree(QStringLiteral(ZORV_TEST_BINARY_DIR "/dirs-XXXXXX"));
    QVERIFY(inTree.isValid());
    const QString appDir = insideBuildTree ? canonical(inTree.path()) : m_appBin;
    // Proves the row's premise: the directory lies under the base path exactly when the row says
    // it is inside.
    QCOMPARE(appDir.startsWith(base), insideBuildTree);
    const QString helper
        = emptyBuildBasePath ? QStringLiteral(ZORV_DIRS_HELPER_NOBASE) : QStringLiteral(ZORV_DIRS_HELPER);

    const HelperOutput out = runHelper(helper, appDir, { QStringLiteral("dirs") });
    // Only a program inside the build tree that knows the base path searches the build tree first.
    const bool buildFirst = insideBuildTree && !emptyBuildBasePath;
    QCOMPARE(out.value(QStringLiteral("inbuild")), buildFirst ? QStringLiteral("1") : QStringLiteral("0"));

    // Project directories are home then /etc; configuration directories are the application's
    // share, the share beside its parent, the home share, then a fixed system path.
    QStringList project = { m_home, QStringLiteral("/etc") };
    QStringList config = { appDir + QStringLiteral("/share/Kyb"), appDir + QStringLiteral("/../share/Kyb"),
        m_home + QStringLiteral("/share/Kyb"), QStringLiteral("/shd/JOX/share/Kyb") };
    // With the build tree first, the base path and its share tree go before all others.
    if (buildFirst) {
        project.prepend(base);
        config.prepend(base + QStringLiteral("/share/Kyb"));
    }
    QCOMPARE(out.list(QStringLiteral("project")), project);
    QCOMPARE(out.list(QStringLiteral("config")), config);
}

void tst_Filesystem::projectConfigFile()
{
    // A system file of that name would answer the lookup when home has none, so the first check
    // could not hold.
    if (QFileInfo::exists(QStringLiteral("/etc/kyb-xq.conf")))
        QSKIP("this machine has /etc/kyb-xq.conf");

    // Only directly in the home directory: a file below it is not found.
    const QString nested = m_home + QStringLiteral("/sub/kyb-xq.conf");
    QVERIFY(writeFile(nested, "[Global]\n"));
    HelperOutput out = runOutside({ QStringLiteral("find-project") });
    // "null=1" reports a null result: the nested file was not found.
    QCOMPARE(out.value(QStringLiteral("null")), QStringLiteral("1"));

    const QString direct = m_home + QStringLiteral("/kyb-xq.conf");
    QVERIFY(writeFile(direct, "[Global]\n"));
    out = runOutside({ QStringLiteral("find-project") });
    QCOMPARE(out.value(QStringLiteral("result")), direct);
    // Both are removed so later helper runs see home as initTestCase left it.
    QVERIFY(QFile::remove(direct));
    QVERIFY(QFile::remove(nested));
}

void tst_Filesystem::findConfigFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // relative to the tree root; empty: not found

    QTest::newRow("application share tree searched whole first") << "svc"
                                                                 << "app/bin/share/Kyb/deep/er/svc.xml";
    QTest::newRow("depth-first, names ignoring case") << "order"
                                                      << "app/bin/share/Kyb/a/deep/order.xml";
    QTest::newRow("directly before below") << "direct"
                                           << "app/bin/share/Kyb/direct.xml";
    QTest::newRow("hidden directory not entered") << "hidden"
                                                  << "home/share/Kyb/hidden.xml";
    // Reachable only through the link in the application share tree, so nothing is found.
    QTest::newRow("linked directory not entered") << "linked"
                                                  << "";
    QTest::newRow("share beside the parent, path kept as joined") << "parent"
                                                                  << "app/bin/../share/Kyb/parent.xml";
    QTest::newRow("deep in the home share tree") << "homeonly"
                                                 << "home/share/Kyb/x/y/z/homeonly.xml";
    QTest::newRow("missing") << "nosuchservice"
                             << "";
}

void tst_Filesystem::findConfigFile()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    const HelperOutput out = runOutside({ QStringLiteral("find-service"), name });
    if (expected.isEmpty()) {
        QCOMPARE(out.value(QStringLiteral("null")), QStringLiteral("1"));
    } else {
        QCOMPARE(out.value(QStringLiteral("null")), QStringLiteral("0"));
        // The expected path is the canonical tree root joined with the row's path, without
        // canonicalising, so the ".." of the "parent" row must survive in the result.
        QCOMPARE(out.value(QStringLiteral("result")), canonical(m_tree.path()) + QLatin1Char('/') + expected);
    }
}

void tst_Filesystem::findFileDirectly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // "<null>" for a null string

    const QString root = canonical(m_tree.path());
    const QString linked = root + QStringLiteral("/elsewhere/linked.xml");
    // An existing absolute path is returned as it is, even one outside every search tree.
    QTest::newRow("absolute, existing") << "config" << linked << linked;
    // A missing absolute path fails and is not searched for by its file name.
    QTest::newRow("absolute, missing, even with that name in the search tree")
        << "config" << QString(root + QStringLiteral("/nowhere/svc.xml")) << "<null>";
    // An empty name gives the first search directory that exists, with a slash appended.
    QTest::newRow("empty name gives the first existing search directory") << "project"
                                                                          << "" << QString(m_home + '/');
    // A directory of the given name is found like a file.
    QTest::newRow("a directory of that name counts") << "project"
                                                     << "projdir" << QString(m_home + QStringLiteral("/projdir"));
    // svc.xml exists only in share trees below home; a project lookup looks directly in its
    // directories only.
    QTest::newRow("project kind does not recurse") << "project"
                                                   << "svc.xml"
                                                   << "<null>";
}

void tst_Filesystem::findFileDirectly()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    const HelperOutput out = runOutside({ QStringLiteral("find-file"), kind, name });
    if (expected == QLatin1String("<null>"))
        QCOMPARE(out.value(QStringLiteral("null")), QStringLiteral("1"));
    else
        QCOMPARE(out.value(QStringLiteral("result")), expected);
}

void tst_Filesystem::directoryLookup_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("subdir");
    QTest::addColumn<QString>("expected"); // canonical directory; empty: none

    // app/bin/share/Kyb/tpl is a plain file, so the directory in the share beside the parent is
    // found; canonical, it reads app/share/Kyb/tpl.
    QTest::newRow("plain file of that name skipped")
        << "config"
        << "tpl" << QString(canonical(m_tree.path()) + QStringLiteral("/app/share/Kyb/tpl"));
    QTest::newRow("project kind") << "project"
                                  << "projdir" << QString(m_home + QStringLiteral("/projdir"));
    QTest::newRow("nested subdirectory") << "config"
                                         << "x/y" << QString(m_homeShare + QStringLiteral("/x/y"));
    QTest::newRow("missing") << "config"
                             << "nosuchdir"
                             << "";
}

void tst_Filesystem::directoryLookup()
{
    QFETCH(QString, kind);
    QFETCH(QString, subdir);
    QFETCH(QString, expected);

    const HelperOutput out = runOutside({ QStringLiteral("directory"), kind, subdir });
    if (expected.isEmpty()) {
        QCOMPARE(out.value(QStringLiteral("null")), QStringLiteral("1"));
        return;
    }
    const QString result = out.value(QStringLiteral("result"));
    // A found directory is absolute and ends with '/'; it is compared canonical because it may
    // contain "..".
    QVERIFY2(QDir::isAbsolutePath(result), qPrintable(result));
    QVERIFY2(result.endsWith(QLatin1Char('/')), qPrintable(result));
    QCOMPARE(canonical(result), expected);
}

// Each row puts the template in fewer places; the copy takes the first in search order, then a
// path relative to the working directory.
void tst_Filesystem::copyFromSearchDirectories_data()
{
    QTest::addColumn<bool>("inHomeShare");
    QTest::addColumn<bool>("inHome");
    QTest::addColumn<bool>("inWorkingDir");
    QTest::addColumn<QByteArray>("expected"); // content copied; empty: copy fails

    // The home share is a configuration directory and wins over home, which is a project
    // directory.
    QTest::newRow("configuration share before project directories") << true << true << true << QByteArray("share");
    QTest::newRow("project directory (home)") << false << true << true << QByteArray("home");
    QTest::newRow("found nowhere: relative to the working directory") << false << false << true << QByteArray("cwd");
    QTest::newRow("found nowhere at all") << false << false << false << QByteArray();
}

void tst_Filesystem::copyFromSearchDirectories()
{
    QFETCH(bool, inHomeShare);
    QFETCH(bool, inHome);
    QFETCH(bool, inWorkingDir);
    QFETCH(QByteArray, expected);

    // Made in the shared tree, which outlives this function, and removed at its end.
    const QString name = QStringLiteral("zorvtools_template");
    const QString work = canonical(m_tree.path()) + QStringLiteral("/work");
    QVERIFY(makeDir(work));
    if (inHomeShare)
        QVERIFY(writeFile(m_homeShare + '/' + name + QStringLiteral("/origin.txt"), "share"));
    if (inHome)
        QVERIFY(writeFile(m_home + '/' + name + QStringLiteral("/origin.txt"), "home"));
    if (inWorkingDir)
        QVERIFY(writeFile(work + '/' + name + QStringLiteral("/origin.txt"), "cwd"));

    QTemporaryDir target;
    const QString dest = target.path() + QStringLiteral("/copy");
    // The helper runs in work, so the third row's fallback resolves against that directory.
    const HelperOutput out = runOutside({ QStringLiteral("copy-relative"), name, dest }, work);
    QCOMPARE(
        out.value(QStringLiteral("result")), expected.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
    if (!expected.isEmpty())
        QCOMPARE(readFile(dest + QStringLiteral("/origin.txt")), expected);
    else
        QVERIFY(!QFileInfo::exists(dest));

    // All three places are cleared so the next row starts with none of them.
    for (const QString& dir : { m_homeShare, m_home, work })
        QDir(dir + '/' + name).removeRecursively();
}

void tst_Filesystem::copyEmptySourceLooksNothingUp()
{
    // Every search directory of the helper exists and has files (a hidden one
    // in the home directory); none of them may stand in for an empty name.
    QVERIFY(writeFile(m_home + QStringLiteral("/.profile_of_user"), "private"));
    QTemporaryDir target;
    QVERIFY(target.isValid());
    const QString dest = target.path() + QStringLiteral("/copy");
    // QString() reaches the helper as an empty argument.
    const HelperOutput out = runOutside({ QStringLiteral("copy-relative"), QString(), dest });
    QCOMPARE(out.value(QStringLiteral("result")), QStringLiteral("false"));
    QVERIFY(!QFileInfo::exists(dest));
    // Removed so later lookups in home are not affected.
    QVERIFY(QFile::remove(m_home + QStringLiteral("/.profile_of_user")));
}

void tst_Filesystem::copyMergesIntoDestination()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + QStringLiteral("/src");
    const QString ext = tmp.path() + QStringLiteral("/ext");
    const QString dest = tmp.path() + QStringLiteral("/dest");
    QVERIFY(writeFile(src + QStringLiteral("/f1"), "one"));
    QVERIFY(writeFile(src + QStringLiteral("/.hf"), "hidden file"));
    QVERIFY(writeFile(src + QStringLiteral("/sub/f2"), "two"));
    QVERIFY(writeFile(src + QStringLiteral("/sub/deeper/f3"), "three"));
    QVERIFY(writeFile(src + QStringLiteral("/.hdir/x"), "hidden dir"));
    QVERIFY(writeFile(ext + QStringLiteral("/f4"), "four"));
    // dlink points to a directory outside src, flink to a file inside it.
    QVERIFY(makeLink(ext, src + QStringLiteral("/dlink")));
    QVERIFY(makeLink(src + QStringLiteral("/f1"), src + QStringLiteral("/flink")));
    // Links back up the tree would make the copy endless.
    QVERIFY(makeLink(src, src + QStringLiteral("/loop")));
    QVERIFY(makeLink(src + QStringLiteral("/sub"), src + QStringLiteral("/sub/deeper/up")));

    QVERIFY(writeFile(dest + QStringLiteral("/f1"), "old"));
    QVERIFY(writeFile(dest + QStringLiteral("/sub/keep"), "keep"));
    QVERIFY(writeFile(dest + QStringLiteral("/other"), "other"));

    QVERIFY(ZORV::copyDirContentsToDir(src, dest, false));

    // An existing file is overwritten; files only in dest, sub/keep and other, stay.
    QCOMPARE(readFile(dest + QStringLiteral("/f1")), QByteArray("one"));
    QCOMPARE(readFile(dest + QStringLiteral("/.hf")), QByteArray("hidden file"));
    QCOMPARE(readFile(dest + QStringLiteral("/sub/f2")), QByteArray("two"));
    QCOMPARE(readFile(dest + QStringLiteral("/sub/deeper/f3")), QByteArray("three"));
    QCOMPARE(readFile(dest + QStringLiteral("/sub/keep")), QByteArray("keep"));
    QCOMPARE(readFile(dest + QStringLiteral("/other")), QByteArray("other"));
    // Links are followed: the linked directory and file arrive as real entries.
    QCOMPARE(readFile(dest + QStringLiteral("/dlink/f4")), QByteArray("four"));
    QVERIFY(!QFileInfo(dest + QStringLiteral("/dlink")).isSymLink());
    QCOMPARE(readFile(dest + QStringLiteral("/flink")), QByteArray("one"));
    QVERIFY(!QFileInfo(dest + QStringLiteral("/flink")).isSymLink());
    // Hidden files are copied; hidden directories are not.
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/.hdir")));
    // Links back to src or to one of its directories are left out rather than followed.
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/loop")));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/sub/deeper/up")));
    // Exactly these six entries, with nothing from .hdir, loop or up.
    QCOMPARE(allEntries(dest),
        QStringList({ QStringLiteral(".hf"), QStringLiteral("dlink"), QStringLiteral("f1"), QStringLiteral("flink"),
            QStringLiteral("other"), QStringLiteral("sub") }));
    // The source is left as it was.
    QCOMPARE(readFile(src + QStringLiteral("/f1")), QByteArray("one"));
    // The source's links remain links.
    QVERIFY(QFileInfo(src + QStringLiteral("/loop")).isSymLink());
}

void tst_Filesystem::copyFailures_data()
{
    QTest::addColumn<QString>("blocker"); // what the destination holds before the copy
    QTest::addColumn<QString>("destination"); // relative to the temporary directory
    QTest::addColumn<QStringList>("absentAfter"); // relative to the temporary directory

    // A destination whose parent is missing fails, and the parent is not created.
    QTest::newRow("parent of the destination missing") << ""
                                                       << "missing/dest" << QStringList { QStringLiteral("missing") };
    // A missing source fails without creating the destination.
    QTest::newRow("source missing") << ""
                                    << "dest" << QStringList { QStringLiteral("dest") };
    // Subdirectories come first, so the plain files are never reached.
    QTest::newRow("subdirectory blocked by a file")
        << "dest/sub"
        << "dest" << QStringList { QStringLiteral("dest/f1"), QStringLiteral("dest/sub/f2") };
    // The directory f1 takes the place of the file f1; the copy fails and the blocker keeps its
    // content.
    QTest::newRow("file blocked by a directory") << "dest/f1/inner"
                                                 << "dest" << QStringList();
}

void tst_Filesystem::copyFailures()
{
    QFETCH(QString, blocker);
    QFETCH(QString, destination);
    QFETCH(QStringList, absentAfter);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + QStringLiteral("/src");
    // Picked by its tag, because only this row has no source tree.
    if (QTest::currentDataTag() != QLatin1String("source missing")) {
        QVERIFY(writeFile(src + QStringLiteral("/f1"), "one"));
        QVERIFY(writeFile(src + QStringLiteral("/sub/f2"), "two"));
    }
    if (!blocker.isEmpty())
        QVERIFY(writeFile(tmp.path() + '/' + blocker, "blocker"));

    QVERIFY(!ZORV::copyDirContentsToDir(src, tmp.path() + '/' + destination, false));
    for (const QString& absent : absentAfter)
        QVERIFY2(!QFileInfo::exists(tmp.path() + '/' + absent), qPrintable(absent));
    // Whatever blocked the copy is never overwritten.
    if (!blocker.isEmpty())
        QCOMPARE(readFile(tmp.path() + '/' + blocker), QByteArray("blocker"));
}

void tst_Filesystem::copyOntoItself_data()
{
    QTest::addColumn<QString>("destination"); // relative to the temporary directory
    QTest::addColumn<QString>("link"); // made before the copy: "link=target"

    QTest::newRow("destination is the source") << "src"
                                               << "";
    QTest::newRow("destination is a link to the source") << "alias"
                                                         << "alias=src";
    // Only sub is shared: dest/sub links to src/sub, so copying sub would write onto its own
    // files.
    QTest::newRow("a subdirectory of the destination links to the source's") << "dest"
                                                                             << "dest/sub=src/sub";
}

void tst_Filesystem::copyOntoItself()
{
    QFETCH(QString, destination);
    QFETCH(QString, link);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + QStringLiteral("/src");
    QVERIFY(writeFile(src + QStringLiteral("/sub/f2"), "two"));
    QVERIFY(writeFile(src + QStringLiteral("/f1"), "one"));
    if (!link.isEmpty()) {
        // The part before '=' is the link made, the part after it its target; the link's parent is
        // made first.
        const QStringList parts = link.split(QLatin1Char('='));
        QVERIFY(makeDir(QFileInfo(tmp.path() + '/' + parts.at(0)).absolutePath()));
        QVERIFY(makeLink(tmp.path() + '/' + parts.at(1), tmp.path() + '/' + parts.at(0)));
    }

    // Each target is removed before it is copied: onto itself that would lose
    // the file.
    QVERIFY(!ZORV::copyDirContentsToDir(src, tmp.path() + '/' + destination, false));
    // Both source files keep their content after the refused copy.
    QCOMPARE(readFile(src + QStringLiteral("/f1")), QByteArray("one"));
    QCOMPARE(readFile(src + QStringLiteral("/sub/f2")), QByteArray("two"));
}

void tst_Filesystem::copyIntoOwnSubdirectory()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + QStringLiteral("/src");
    QVERIFY(writeFile(src + QStringLiteral("/f1"), "one"));
    QVERIFY(writeFile(src + QStringLiteral("/sub/f2"), "two"));

    // The new destination lies in the source's listing; it is not copied into
    // itself over and over.
    const QString dest = src + QStringLiteral("/sub/backup");
    QVERIFY(ZORV::copyDirContentsToDir(src, dest, false));
    // backup holds only what src had before the copy, f1 and sub with f2, and no nested backup.
    QCOMPARE(allEntries(dest), QStringList({ QStringLiteral("f1"), QStringLiteral("sub") }));
    QCOMPARE(allEntries(dest + QStringLiteral("/sub")), QStringList { QStringLiteral("f2") });
    QCOMPARE(readFile(dest + QStringLiteral("/sub/f2")), QByteArray("two"));
    // The source's sub gains nothing but the new backup.
    QCOMPARE(allEntries(src + QStringLiteral("/sub")), QStringList({ QStringLiteral("backup"), QStringLiteral("f2") }));
}

void tst_Filesystem::emptyPathIsNotTheWorkingDirectory()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString work = tmp.path() + QStringLiteral("/work");
    const QString src = tmp.path() + QStringLiteral("/src");
    QVERIFY(writeFile(work + QStringLiteral("/f1"), "mine"));
    QVERIFY(writeFile(work + QStringLiteral("/sub/f2"), "mine too"));
    QVERIFY(writeFile(src + QStringLiteral("/f1"), "theirs"));

    // work becomes the current directory, so taking an empty path for it would show as damage to
    // its files.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work));
    const bool copied = ZORV::copyDirContentsToDir(src, QString(), false);
    const bool removed = ZORV::removeDirContentsRecursively(QString(), false);
    // QStringLiteral("") is empty but not null, so both kinds of empty string are tried.
    const bool removedWithBase = ZORV::removeDirContentsRecursively(QStringLiteral(""), true);
    // Restored before any check, so a failing check does not leave the process in work.
    QVERIFY(QDir::setCurrent(previous));

    QVERIFY(!copied);
    QVERIFY(!removed);
    QVERIFY(!removedWithBase);
    QCOMPARE(readFile(work + QStringLiteral("/f1")), QByteArray("mine"));
    QCOMPARE(readFile(work + QStringLiteral("/sub/f2")), QByteArray("mine too"));
}

void tst_Filesystem::removeKeepsHiddenAndLinkTargets()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path() + QStringLiteral("/root");
    const QString ext = tmp.path() + QStringLiteral("/ext");
    QVERIFY(writeFile(root + QStringLiteral("/f1"), "1"));
    QVERIFY(writeFile(root + QStringLiteral("/sub/deeper/f3"), "3"));
    QVERIFY(writeFile(root + QStringLiteral("/keepdir/.hidden"), "h"));
    QVERIFY(writeFile(root + QStringLiteral("/keepdir/x"), "x"));
    // zlast sorts after keepdir, whose hidden file makes the removal fail; zlast is gone
    // afterwards, so removal goes on after a failure.
    QVERIFY(writeFile(root + QStringLiteral("/zlast"), "processed after the failure"));
    QVERIFY(writeFile(ext + QStringLiteral("/e1"), "e"));
    QVERIFY(writeFile(tmp.path() + QStringLiteral("/outside"), "o"));
    QVERIFY(makeLink(ext, root + QStringLiteral("/dlink")));
    QVERIFY(makeLink(tmp.path() + QStringLiteral("/outside"), root + QStringLiteral("/flink")));
    QVERIFY(makeLink(root, root + QStringLiteral("/sub/loop")));

    // keepdir cannot be emptied because of its hidden file, so the call fails.
    QVERIFY(!ZORV::removeDirContentsRecursively(root, false));

    // All but keepdir is gone, the links dlink, flink and sub/loop included.
    QCOMPARE(allEntries(root), QStringList { QStringLiteral("keepdir") });
    QCOMPARE(allEntries(root + QStringLiteral("/keepdir")), QStringList { QStringLiteral(".hidden") });
    // Links are removed as links: their targets outside root keep their contents.
    QCOMPARE(readFile(ext + QStringLiteral("/e1")), QByteArray("e"));
    QCOMPARE(readFile(tmp.path() + QStringLiteral("/outside")), QByteArray("o"));

    // With the base directory too: the hidden file keeps it, and that is a failure.
    QVERIFY(!ZORV::removeDirContentsRecursively(root, true));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/keepdir/.hidden")));
}

void tst_Filesystem::removeCleanTree()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path() + QStringLiteral("/root");
    QVERIFY(writeFile(root + QStringLiteral("/a/b/c/file"), "x"));
    QVERIFY(writeFile(root + QStringLiteral("/file"), "y"));
    QVERIFY(makeDir(root + QStringLiteral("/empty")));

    QVERIFY(ZORV::removeDirContentsRecursively(root, false));
    // With false the base directory itself stays, as an empty directory.
    QVERIFY(QFileInfo(root).isDir());
    QCOMPARE(allEntries(root), QStringList());
}

void tst_Filesystem::removeWithBaseDirectory()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The marker keeps the removal of empty parents inside the temporary directory.
    QVERIFY(writeFile(tmp.path() + QStringLiteral("/marker"), "m"));
    const QString d = tmp.path() + QStringLiteral("/parent/d");
    QVERIFY(writeFile(d + QStringLiteral("/sub/file"), "x"));

    // With true d itself goes, and then its parent, which d's removal left empty.
    QVERIFY(ZORV::removeDirContentsRecursively(d, true));
    QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/parent")));
    QCOMPARE(allEntries(tmp.path()), QStringList { QStringLiteral("marker") });
}

void tst_Filesystem::removeRelativeOrMissing()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // A missing directory is a failure either way and is not created.
    QVERIFY(!ZORV::removeDirContentsRecursively(tmp.path() + QStringLiteral("/missing"), false));
    QVERIFY(!ZORV::removeDirContentsRecursively(tmp.path() + QStringLiteral("/missing"), true));
    QVERIFY(!QFileInfo::exists(tmp.path() + QStringLiteral("/missing")));

    QVERIFY(writeFile(tmp.path() + QStringLiteral("/rel/file"), "x"));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(tmp.path()));
    const bool result = ZORV::removeDirContentsRecursively(QStringLiteral("rel"), true);
    QVERIFY(QDir::setCurrent(previous));
    // The contents go; the base directory cannot be named relative to itself.
    QVERIFY(!result);
    QVERIFY(QFileInfo(tmp.path() + QStringLiteral("/rel")).isDir());
    QCOMPARE(allEntries(tmp.path() + QStringLiteral("/rel")), QStringList());
}

void tst_Filesystem::removeNamesBeginningWithColon_data()
{
    // QDir and QFileInfo take a name that begins with ':' for a path of Qt's
    // resources; in a tree it is an entry like any other.
    QTest::addColumn<QString>("name"); // below the tree, beside the file "plain"
    QTest::addColumn<bool>("bLink"); // a symbolic link to a file outside the tree
    // Names beginning with ':' at the top, alone, deeper down and as a link; the "guard" rows have
    // a colon elsewhere or name a directory with it.
    QTest::newRow("file at the top") << ":c.txt" << false;
    QTest::newRow("colon alone") << ":" << false;
    QTest::newRow("file deeper") << "plain-dir/:p" << false;
    QTest::newRow("link") << ":link" << true;
    QTest::newRow("guard: colon inside the name") << "b:c.txt" << false;
    QTest::newRow("guard: directory named with a colon") << ":sub/x" << false;
}

void tst_Filesystem::removeNamesBeginningWithColon()
{
    QFETCH(QString, name);
    QFETCH(bool, bLink);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path() + QStringLiteral("/root");
    const QString outside = tmp.path() + QStringLiteral("/outside");
    // The outside file is the target of the link row and must survive the removal.
    QVERIFY(makeColonTree(root, outside, name, bLink));

    QVERIFY(ZORV::removeDirContentsRecursively(root, false));
    QCOMPARE(allEntries(root), QStringList());
    // The link was removed as a link; its target's content is unchanged.
    QCOMPARE(readFile(outside), QByteArray("someone else's"));
}

void tst_Filesystem::copyNamesBeginningWithColon_data()
{
    // The same rows as the removal test.
    removeNamesBeginningWithColon_data();
}

void tst_Filesystem::copyNamesBeginningWithColon()
{
    // Guards: copied as their entries list them.
    QFETCH(QString, name);
    QFETCH(bool, bLink);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path() + QStringLiteral("/root");
    QVERIFY(makeColonTree(root, tmp.path() + QStringLiteral("/outside"), name, bLink));
    const QString dest = tmp.path() + QStringLiteral("/dest");

    QVERIFY(ZORV::copyDirContentsToDir(root, dest, false));
    // The destination lists the same names as the source, colon names included.
    QCOMPARE(allEntries(dest), allEntries(root));
    QCOMPARE(readFile(dest + QStringLiteral("/plain")), QByteArray("plain"));
    // A linked file arrives with its target's content, not as a link.
    QCOMPARE(readFile(dest + QLatin1Char('/') + name), QByteArray(bLink ? "someone else's" : "colon"));
    QVERIFY(!QFileInfo(dest + QLatin1Char('/') + name).isSymLink());
}

void tst_Filesystem::copyNamesAsBytes_data()
{
    // Qt's text of a name that is no valid UTF-8 holds U+FFFD: it names
    // another file, and two such names read alike.
    QTest::addColumn<QByteArrayList>("files"); // below the tree, beside "plain"; their directories are made too
    QTest::addColumn<QByteArray>("link"); // below the tree, to a file outside; empty: none
    // Each row names its files below the tree; a file's directories are made with it.
    QTest::newRow("two Latin-1 names that read alike") << QByteArrayList { "\xE9", "\xE8" } << QByteArray();
    QTest::newRow("Latin-1 directory") << QByteArrayList { "d\xE9/inside", "d\xE9/\xE8" } << QByteArray();
    QTest::newRow("deeper") << QByteArrayList { "sub/caf\xE9.txt", "sub/deeper/\xFF\xFE" } << QByteArray();
    QTest::newRow("U+FFFD itself beside a byte that reads as it")
        << QByteArrayList { "\xEF\xBF\xBD", "\xFF" } << QByteArray();
    QTest::newRow("Latin-1 link") << QByteArrayList() << QByteArray("ln\xE9");
    // Guards: valid UTF-8 goes as before.
    QTest::newRow("guard: UTF-8") << QByteArrayList { "caf\xC3\xA9", "\xC3\xA8t\xC3\xA9/x" } << QByteArray();
    QTest::newRow("guard: control characters") << QByteArrayList { "a\x01z", "tab\tnew\nline" } << QByteArray();
    const QByteArray bom("\xEF\xBB\xBF"); // a valid name may begin with U+FEFF
    QTest::newRow("guard: byte order mark") << QByteArrayList { bom + "x", bom + "d/y" } << QByteArray();
    QTest::newRow("guard: UTF-8 link") << QByteArrayList() << QByteArray("l\xC3\xAFnk");
}

void tst_Filesystem::copyNamesAsBytes()
{
    QFETCH(QByteArray, link);
    const RawPaths::TemporaryDir tmp;
    // Builds root, and the outside file its link points to, from the row's files and link.
    QVERIFY(makeRowTree(tmp));

    QVERIFY(
        ZORV::copyDirContentsToDir(tmp.path() + QStringLiteral("/root"), tmp.path() + QStringLiteral("/dest"), false));
    // The expected tree is the source's tree, byte for byte.
    QMap<QByteArray, QByteArray> expected = RawPaths::tree(tmp.raw() + "/root");
    if (!link.isEmpty())
        expected[link] = "someone else's"; // copied as a file
    // describe turns both trees into text, so a mismatch prints readably.
    QCOMPARE(RawPaths::describe(RawPaths::tree(tmp.raw() + "/dest")), RawPaths::describe(expected));
}

void tst_Filesystem::removeNamesAsBytes_data()
{
    copyNamesAsBytes_data();
}

void tst_Filesystem::removeNamesAsBytes()
{
    const RawPaths::TemporaryDir tmp;
    QVERIFY(makeRowTree(tmp));

    QVERIFY(ZORV::removeDirContentsRecursively(tmp.path() + QStringLiteral("/root"), false));
    // An empty description: root holds nothing any more.
    QCOMPARE(RawPaths::describe(RawPaths::tree(tmp.raw() + "/root")), QByteArray());
    // The link's target outside the tree survives.
    QCOMPARE(readFile(tmp.path() + QStringLiteral("/outside")), QByteArray("someone else's"));
}

void tst_Filesystem::sizeOfNamesAsBytes_data()
{
    copyNamesAsBytes_data();
}

void tst_Filesystem::sizeOfNamesAsBytes()
{
    const RawPaths::TemporaryDir tmp;
    QVERIFY(makeRowTree(tmp));

    // Compared with sizeByTheRule, which measures the raw byte paths with stat.
    QCOMPARE(ZORV::getDirectorySize(tmp.path() + QStringLiteral("/root")), sizeByTheRule(tmp.raw() + "/root"));
}

void tst_Filesystem::relativePathsInAnyWorkingDirectory_data()
{
    // Qt's text of a working directory whose name is no valid UTF-8 names
    // another directory: relative paths are the system's to resolve.
    QTest::addColumn<QByteArray>("cwd"); // below the temporary directory
    QTest::newRow("Latin-1 name") << QByteArray("caf\xE9");
    QTest::newRow("guard: UTF-8 name") << QByteArray("caf\xC3\xA9");
}

void tst_Filesystem::relativePathsInAnyWorkingDirectory()
{
    QFETCH(QByteArray, cwd);
    const RawPaths::TemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray work = tmp.raw() + '/' + cwd;
    QVERIFY(RawPaths::writeFile(work + "/t/f", "f") && RawPaths::writeFile(work + "/t/s/g", "g"));
    QVERIFY(RawPaths::writeFile(work + "/t2/f", "f"));
    QVERIFY(RawPaths::writeFile(work + "/src/a", "a") && RawPaths::writeFile(work + "/src/sub/b", "bb"));
    QCOMPARE(::mkdir(QByteArray(work + "/dst").constData(), 0755), 0);

    // Each result starts at the opposite of what is expected, so each must be written by its call.
    bool bRemoved = false;
    bool bRemovedWithBase = true;
    bool bCopied = false;
    bool bCopiedIntoMissing = true;
    qint64 size = 0;
    {
        // All five calls run inside the scope of in, which enters work by its byte path.
        const RawPaths::WorkingDirectory in(work);
        QVERIFY(in.entered());
        bRemoved = ZORV::removeDirContentsRecursively(QStringLiteral("t"), false);
        bRemovedWithBase = ZORV::removeDirContentsRecursively(QStringLiteral("t2"), true);
        bCopied = ZORV::copyDirContentsToDir(QStringLiteral("src"), QStringLiteral("dst"), false);
        bCopiedIntoMissing = ZORV::copyDirContentsToDir(QStringLiteral("src"), QStringLiteral("missing"), false);
        size = ZORV::getDirectorySize(QStringLiteral("src"));
    }

    QVERIFY(bRemoved);
    QCOMPARE(RawPaths::describe(RawPaths::tree(work + "/t")), QByteArray());
    // Edge cases that stay: a relative base directory is named relative to
    // itself, so it stays; a relative destination that does not exist is not
    // created.
    QVERIFY(!bRemovedWithBase);
    QCOMPARE(RawPaths::describe(RawPaths::tree(work + "/t2")), QByteArray());
    // t2 itself still exists, since statSize gives -1 only when a path is missing.
    QCOMPARE(statSize(work + "/t2") >= 0, true);
    QVERIFY(bCopied);
    QCOMPARE(RawPaths::describe(RawPaths::tree(work + "/dst")), RawPaths::describe(RawPaths::tree(work + "/src")));
    QVERIFY(!bCopiedIntoMissing);
    // The missing destination was not created.
    QCOMPARE(statSize(work + "/missing"), qint64(-1));
    QCOMPARE(size, sizeByTheRule(work + "/src"));
    // Nothing went beside the working directory.
    QCOMPARE(RawPaths::names(tmp.raw()), QByteArrayList { cwd });
}

// A path that the caller gives beginning with ':' is one of Qt's resources, as
// QDir reads it: copied and measured like a directory, never written or
// removed, also when the working directory holds a directory named ':' with
// the same files.
void tst_Filesystem::resourceDirectories()
{
    const QString resources = QStringLiteral(":/filesystem-test/resources");
    const QByteArrayList files { "top.txt", ".dotfile", "sub/inner.txt" };
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dest = tmp.path() + QStringLiteral("/dest");
    // A resource path is copied like a directory.
    QVERIFY(ZORV::copyDirContentsToDir(resources, dest, false));
    qint64 size = 0;
    for (const QByteArray& file : files) {
        const QString name = QString::fromUtf8(file);
        // The same files under data/resources give the expected contents.
        const QByteArray content = readFile(QFINDTESTDATA(QStringLiteral("data/resources/") + name));
        // Non-empty contents make the comparison meaningful; an unreadable file would give the
        // marker text.
        QVERIFY(!content.isEmpty());
        QCOMPARE(readFile(dest + QLatin1Char('/') + name), content);
        // The mode that QFile::copy gives a copy of it.
        const QString byQt = tmp.path() + QStringLiteral("/by-qt");
        // Removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(byQt);
        QVERIFY(QFile::copy(resources + QLatin1Char('/') + name, byQt));
        QCOMPARE(QFileInfo(dest + QLatin1Char('/') + name).permissions(), QFileInfo(byQt).permissions());
        size += content.size();
    }
    // The size is the files' contents plus what QFileInfo reports for the resource directory and
    // for sub.
    QCOMPARE(ZORV::getDirectorySize(resources),
        size + QFileInfo(resources).size() + QFileInfo(resources + QStringLiteral("/sub")).size());

    const QString work = tmp.path() + QStringLiteral("/work");
    // A real directory named ':' in work holds the same relative paths; a resource path read as
    // relative would reach these files.
    for (const QByteArray& file : files)
        QVERIFY(writeFile(work + QStringLiteral("/:/filesystem-test/resources/") + QString::fromUtf8(file), "mine"));
    bool bRemoved = true;
    bool bCopiedInto = true;
    {
        const RawPaths::WorkingDirectory in(QFile::encodeName(work));
        QVERIFY(in.entered());
        bRemoved = ZORV::removeDirContentsRecursively(resources, false);
        bCopiedInto = ZORV::copyDirContentsToDir(dest, resources, false);
    }
    // Removal from and copying into a resource path both fail, and the look-alike files keep
    // "mine".
    QVERIFY(!bRemoved);
    QVERIFY(!bCopiedInto);
    for (const QByteArray& file : files)
        QCOMPARE(readFile(work + QStringLiteral("/:/filesystem-test/resources/") + QString::fromUtf8(file)),
            QByteArray("mine"));
    QVERIFY(QFile::exists(resources + QStringLiteral("/top.txt")));
}

void tst_Filesystem::copyOrderIgnoresCase()
{
    // Subdirectories go by name ignoring case, and the first that fails ends
    // the copy: "a" before the blocked "B", "c" after it.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString src = tmp.path() + QStringLiteral("/src");
    const QString dest = tmp.path() + QStringLiteral("/dest");
    QVERIFY(writeFile(src + QStringLiteral("/a/x"), "x"));
    QVERIFY(writeFile(src + QStringLiteral("/B/y"), "y"));
    QVERIFY(writeFile(src + QStringLiteral("/c/z"), "z"));
    // A file named B in dest blocks the directory B.
    QVERIFY(writeFile(dest + QStringLiteral("/B"), "blocker"));

    QVERIFY(!ZORV::copyDirContentsToDir(src, dest, false));
    QCOMPARE(readFile(dest + QStringLiteral("/a/x")), QByteArray("x"));
    QCOMPARE(readFile(dest + QStringLiteral("/B")), QByteArray("blocker"));
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/c")));
}

void tst_Filesystem::systemEntriesInCopyAndSize_data()
{
    addSystemEntryRows();
}

void tst_Filesystem::systemEntriesInCopyAndSize()
{
    // Neither copied nor counted, at the top and in a subdirectory; a link
    // is taken for what it points to.
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray root = QFile::encodeName(tmp.path()) + "/root";
    QVERIFY(RawPaths::writeFile(root + "/plain", "plain") && RawPaths::writeFile(root + "/sub/inside", "inside"));
    // Both entries must be made, or the row is skipped.
    if (!makeSystemEntry(root + "/entry", kind) || !makeSystemEntry(root + "/sub/entry", kind))
        QSKIP("this entry cannot be made here");

    const QString dest = tmp.path() + QStringLiteral("/dest");
    QVERIFY(ZORV::copyDirContentsToDir(tmp.path() + QStringLiteral("/root"), dest, false));
    // Only the plain file, sub and its file are copied.
    QCOMPARE(RawPaths::describe(RawPaths::tree(QFile::encodeName(dest))),
        QByteArray("plain: plain\nsub/: \nsub/inside: inside\n"));
    // root and sub count by their entry sizes, plus 5 and 6 bytes of content; sizeof counts the
    // terminating null, hence the -1s.
    QCOMPARE(ZORV::getDirectorySize(tmp.path() + QStringLiteral("/root")),
        statSize(root) + statSize(root + "/sub") + qint64(sizeof("plain") - 1 + sizeof("inside") - 1));
}

void tst_Filesystem::removeSystemEntries_data()
{
    addSystemEntryRows();
}

void tst_Filesystem::removeSystemEntries()
{
    // Removed at the top and in a subdirectory, links as links; hidden ones
    // stay, and the one in the subdirectory keeps it.
    QFETCH(QString, kind);
    // Each kind is tried visible and hidden, in a fresh temporary directory each pass.
    for (const bool bHidden : { false, true }) {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QByteArray root = QFile::encodeName(tmp.path()) + "/root";
        const QByteArray name = bHidden ? ".entry" : "entry";
        QVERIFY(RawPaths::writeFile(root + "/plain", "plain") && RawPaths::writeFile(root + "/sub/inside", "inside"));
        if (!makeSystemEntry(root + '/' + name, kind) || !makeSystemEntry(root + "/sub/" + name, kind))
            QSKIP("this entry cannot be made here");
        // The tree without the two regular files: what must stay when the entries are hidden.
        QMap<QByteArray, QByteArray> kept = RawPaths::tree(root);
        kept.remove("plain");
        kept.remove("sub/inside");

        // Hidden entries stay, so sub cannot be emptied and the call fails; visible ones all go.
        QCOMPARE(ZORV::removeDirContentsRecursively(tmp.path() + QStringLiteral("/root"), false), !bHidden);
        QCOMPARE(RawPaths::describe(RawPaths::tree(root)), bHidden ? RawPaths::describe(kept) : QByteArray());
    }
}

void tst_Filesystem::directorySize()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path() + QStringLiteral("/root");
    const QString ext = tmp.path() + QStringLiteral("/ext");

    QVERIFY(makeDir(root));
    // An empty directory counts its own entry size; a missing path gives 0.
    QCOMPARE(ZORV::getDirectorySize(root), QFileInfo(root).size());
    QCOMPARE(ZORV::getDirectorySize(tmp.path() + QStringLiteral("/missing")), qint64(0));

    QVERIFY(writeFile(root + QStringLiteral("/f1"), QByteArray(10, 'a')));
    QVERIFY(writeFile(root + QStringLiteral("/.hidden"), QByteArray(5, 'b')));
    QVERIFY(writeFile(root + QStringLiteral("/sub/f2"), QByteArray(20, 'c')));
    QVERIFY(writeFile(root + QStringLiteral("/.hdir/big"), QByteArray(1000, 'd')));
    QVERIFY(writeFile(ext + QStringLiteral("/f3"), QByteArray(30, 'e')));
    QVERIFY(makeLink(ext, root + QStringLiteral("/ext")));
    QVERIFY(makeLink(root + QStringLiteral("/f1"), root + QStringLiteral("/flink")));
    QVERIFY(makeLink(root, root + QStringLiteral("/sub/loop")));

    // Directory entries count; the hidden directory and the loop back do not;
    // the linked directory and the linked file are followed.
    const qint64 expected = QFileInfo(root).size() + 10 + 5 + 10 + QFileInfo(root + QStringLiteral("/sub")).size() + 20
        + QFileInfo(ext).size() + 30;
    // root's entry, f1 10, .hidden 5, flink 10 (f1 again), sub's entry, f2 20, ext's entry through
    // the link and f3 30; .hdir's 1000 and the loop are left out.
    QCOMPARE(ZORV::getDirectorySize(root), expected);
}

void tst_Filesystem::postgresExecutablePath_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");

    // A name is joined to /usr/bin whether or not the program is there.
    QTest::newRow("psql") << "psql"
                          << "/usr/bin/psql";
    QTest::newRow("not installed") << "zorv_no_such_program"
                                   << "/usr/bin/zorv_no_such_program";
}

void tst_Filesystem::postgresExecutablePath()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);

    // err starts non-empty, so the test proves that the call clears it.
    QString err = QStringLiteral("stale error");
    QCOMPARE(ZORV::postgresExecutablePath(program, err), expected);
    QVERIFY(err.isEmpty());
}

QTEST_GUILESS_MAIN(tst_Filesystem)
#include "tst_filesystem.moc"
