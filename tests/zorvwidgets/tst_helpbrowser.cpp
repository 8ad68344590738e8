// Copyright (c) ZORV framework developers. All rights reserved.
//
// The help browser link of ZORVMainWindow against the real Qt Assistant.
//
// Each scenario runs helpbrowser_helper (a ZORVMainWindow in a process of its
// own, with its own root logger) copied into <tmp>/app/bin, so that the
// collection "<application dir>/../help/vorx/<code>.qhc" is a file in a
// temporary directory; the collection is made here by qhelpgenerator from the
// two-page fixture in data/. Assistant's own data, settings and cache go to
// the temporary directory too (HOME and the XDG variables point there).
//
// The helper stops the browser (SIGSTOP) before its command bytes leave the
// window. The test then opens the browser's standard input through
// /proc/<pid>/fd/0 and copies what waits in that pipe with tee(2), which
// leaves the bytes in place; after SIGCONT the real browser reads them itself.
// The program path, its arguments and its environment are read from
// /proc/<pid>/cmdline and /proc/<pid>/environ.
//
// Where the real browser cannot show a fault, a stand-in shell script takes
// its place: a qt.conf beside the copied helper makes the script's directory
// Qt's binaries directory, so the window finds it as "<binaries>/assistant".
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

QByteArray readProcFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The state letter of /proc/<pid>/stat ('T': stopped).
char processState(qint64 pid)
{
    const QByteArray stat = readProcFile(pid, "stat");
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && end + 2 < stat.size() ? stat.at(end + 2) : '?';
}

QList<QByteArray> procCommandLine(qint64 pid)
{
    QByteArray raw = readProcFile(pid, "cmdline");
    if (raw.endsWith('\0'))
        raw.chop(1);
    return raw.split('\0');
}

QByteArray procEnvironment(qint64 pid, const QByteArray& name)
{
    const QList<QByteArray> entries = readProcFile(pid, "environ").split('\0');
    for (const QByteArray& entry : entries) {
        if (entry.startsWith(QByteArray(name + '=')))
            return entry.mid(name.size() + 1);
    }
    return QByteArray("<unset>");
}

// What waits unread in the standard input pipe of the (stopped) process
// @p pid, copied with tee(2) so that the process still gets it.
QByteArray pendingInput(qint64 pid)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/fd/0";
    const int input = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    if (input < 0)
        return QByteArray("<cannot open ") + path + '>';
    int copy[2];
    if (::pipe(copy) != 0) {
        ::close(input);
        return QByteArray("<no pipe>");
    }
    QByteArray result;
    const ssize_t n = ::tee(input, copy[1], 65536, SPLICE_F_NONBLOCK);
    if (n > 0) {
        result.resize(n);
        if (::read(copy[0], result.data(), n) != n)
            result = QByteArray("<short read>");
    }
    ::close(copy[0]);
    ::close(copy[1]);
    ::close(input);
    return result;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The resident set of process @p pid in KiB (VmRSS), or -1.
qint64 residentKiB(qint64 pid)
{
    const QList<QByteArray> lines = readProcFile(pid, "status").split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Writes the qt.conf beside the program in @p binDir that makes @p binaries
// Qt's binaries directory; every other directory stays where this Qt has it.
bool writeQtConf(const QString& binDir, const QString& binaries)
{
    QFile conf(binDir + QStringLiteral("/qt.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    const auto entry = [&conf](const char* key, QLibraryInfo::LibraryPath path) {
        conf.write(QByteArray(key) + '=' + QFile::encodeName(QLibraryInfo::path(path)) + '\n');
    };
    conf.write("[Paths]\n");
    entry("Prefix", QLibraryInfo::PrefixPath);
    entry("Libraries", QLibraryInfo::LibrariesPath);
    entry("LibraryExecutables", QLibraryInfo::LibraryExecutablesPath);
    entry("Plugins", QLibraryInfo::PluginsPath);
    entry("Data", QLibraryInfo::DataPath);
    entry("ArchData", QLibraryInfo::ArchDataPath);
    entry("Translations", QLibraryInfo::TranslationsPath);
    entry("Qml2Imports", QLibraryInfo::QmlImportsPath);
    conf.write("Binaries=" + QFile::encodeName(binaries) + '\n');
    return conf.flush() && conf.error() == QFileDevice::NoError;
}

// Lays out <root>/app/bin with a copy of @p helper and a qt.conf that lets
// the window find @p script as <root>/standin/assistant; the copy's path goes
// to @p program.
bool setUpStandIn(const QString& root, const QString& helper, const QByteArray& script, QString* program)
{
    const QDir dir(root);
    if (!dir.mkpath(QStringLiteral("app/bin")) || !dir.mkpath(QStringLiteral("standin")))
        return false;
    *program = dir.filePath(QStringLiteral("app/bin/helpbrowser_helper"));
    QFile assistant(dir.filePath(QStringLiteral("standin/assistant")));
    return QFile::copy(helper, *program)
        && writeQtConf(dir.filePath(QStringLiteral("app/bin")), dir.filePath(QStringLiteral("standin")))
        && assistant.open(QIODevice::WriteOnly) && assistant.write(script) == script.size() && assistant.flush()
        && assistant.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs qhelpgenerator with @p arguments in @p dir; what it prints goes to
// @p output.
bool runHelpGenerator(const QString& dir, const QStringList& arguments, QByteArray* output)
{
    QProcess generate;
    generate.setWorkingDirectory(dir);
    generate.setProcessChannelMode(QProcess::MergedChannels);
    generate.start(
        QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/qhelpgenerator"), arguments);
    const bool finished = generate.waitForFinished(60000);
    *output = generate.readAll();
    return finished && generate.exitStatus() == QProcess::NormalExit && generate.exitCode() == 0;
}

// The first column of what @p statement selects from the help collection
// @p collection (an SQLite database), each value as text.
QStringList queryCollection(const QString& collection, const QString& statement)
{
    QStringList values;
    const QString connection = QStringLiteral("collection");
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(collection);
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!database.open()) {
            values << QStringLiteral("<cannot open %1>").arg(collection);
        } else {
            QSqlQuery query(database);
            if (!query.exec(statement))
                values << QStringLiteral("<cannot run %1>").arg(statement);
            while (query.next())
                values << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return values;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Counts the mapped top-level windows of process @p pid; with @p askToClose,
// asks each of them to close, as a window manager does when the user closes
// a window.
int windowsOf(qint64 pid, bool askToClose)
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return 0;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_atom_t wmPid = internAtom(connection, "_NET_WM_PID");
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");

    int found = 0;
    xcb_query_tree_reply_t* tree
        = xcb_query_tree_reply(connection, xcb_query_tree(connection, screens.data->root), nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t window = children[i];
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours = property && xcb_get_property_value_length(property) == 4
                && *static_cast<const uint32_t*>(xcb_get_property_value(property)) == uint32_t(pid);
            free(property);
            xcb_get_window_attributes_reply_t* attributes
                = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
            const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!ours || !mapped)
                continue;
            ++found;
            if (!askToClose)
                continue;
            xcb_client_message_event_t event {};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        }
        free(tree);
    }
    xcb_flush(connection);
    xcb_disconnect(connection);
    return found;
}

QByteArray command(const QByteArray& helpContext)
{
    return "activateIdentifier " + helpContext + '\0' + '\n';
}

// The Warning record of a refused context, shown as @p shown.
QString refusal(const QString& shown)
{
    return QStringLiteral("help context refused, it holds a NUL, a line break or a semicolon: \"") + shown
        + QLatin1Char('"');
}

// One run of helpbrowser_helper.
class Helper
{
public:
    // The helper's standard error goes to @p errorFile, or to the test's own
    // when that is empty.
    Helper(const QString& root, const QString& program, const QString& logFile, const QString& errorFile = QString())
        : m_logFile(logFile)
    {
        const QString properties = root + QStringLiteral("/logging.props");
        QFile props(properties);
        if (props.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            props.write("log4j.rootLogger=DEBUG, F\n"
                        "log4j.appender.F=org.apache.log4j.FileAppender\n"
                        "log4j.appender.F.File="
                + QFile::encodeName(logFile)
                + "\n"
                  "log4j.appender.F.layout=org.apache.log4j.PatternLayout\n"
                  "log4j.appender.F.layout.ConversionPattern=%p|%c|%m%n\n");
        }
        props.close();

        const QString home = root + QStringLiteral("/home");
        QDir().mkpath(home + QStringLiteral("/run"));
        QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(root);
        if (errorFile.isEmpty())
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        else
            m_process.setStandardErrorFile(errorFile);
        m_process.start(program, { properties });
    }

    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(20000))
                m_process.kill();
        }
        for (qint64 pid : std::as_const(browsers))
            ::kill(pid, SIGKILL); // only the browsers this helper started
    }

    bool started() { return m_process.waitForStarted(20000); }
    qint64 pid() const { return m_process.processId(); }

    // Ends the helper, and with it its window; true once it has exited.
    bool quit()
    {
        m_process.write("quit\n");
        return m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::NormalExit;
    }

    // Sends one command and returns its answer; "finished" reports are kept.
    QByteArray send(const QByteArray& line)
    {
        m_process.write(line + '\n');
        for (;;) {
            const QByteArray reply = nextLine();
            if (reply.isNull() || !reply.startsWith("finished "))
                return reply;
            finished.append(reply);
        }
    }

    // Sends @p commands as one line, run without a return to the helper's
    // event loop in between, and returns their answers.
    QList<QByteArray> sendTogether(const QList<QByteArray>& commands)
    {
        QList<QByteArray> replies { send(commands.join(" && ")) };
        while (replies.size() < commands.size()) {
            const QByteArray reply = nextLine();
            if (reply.isNull())
                break;
            if (reply.startsWith("finished "))
                finished.append(reply);
            else
                replies.append(reply);
        }
        return replies;
    }

    // The browser pid in a request's answer "pid <n>" (0: none), -1 for any
    // other answer; the browser is killed with the helper.
    qint64 browserOf(const QByteArray& reply)
    {
        if (!reply.startsWith("pid "))
            return -1;
        const qint64 pid = reply.mid(4).toLongLong();
        if (pid > 0 && !browsers.contains(pid))
            browsers.append(pid);
        return pid;
    }

    // A help request; returns the pid of the browser held afterwards, or 0.
    qint64 request(const QByteArray& line)
    {
        const qint64 pid = browserOf(send(line));
        // The stop takes effect once the browser has finished its exec; only
        // then are its command line and environment in place.
        if (pid > 0 && !QTest::qWaitFor([pid]() { return processState(pid) == 'T'; }, 20000))
            return -2;
        return pid;
    }

    // Like waitForFinished(), but waits at most @p ms for further output.
    bool pollFinished(int count, int ms)
    {
        if (finished.size() < count && !m_process.canReadLine())
            m_process.waitForReadyRead(ms);
        while (finished.size() < count && m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("finished "))
                finished.append(line);
        }
        return finished.size() >= count;
    }

    bool waitForFinished(int count)
    {
        while (finished.size() < count) {
            const QByteArray line = nextLine();
            if (line.isNull())
                return false;
            if (line.startsWith("finished "))
                finished.append(line);
        }
        return true;
    }

    QStringList log() const
    {
        QFile file(m_logFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList records(const QString& level) const
    {
        QStringList result;
        const QStringList lines = log();
        for (const QString& line : lines) {
            if (line.startsWith(level + QStringLiteral("|ZORVMainWindow|")))
                result << line.section(QLatin1Char('|'), 2);
        }
        return result;
    }

    QList<QByteArray> finished;
    QList<qint64> browsers;

private:
    QByteArray nextLine()
    {
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(60000))
                return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
        }
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
    QString m_logFile;
};

} // namespace

class TestHelpBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void browserCommandLine_data();
    void browserCommandLine();
    void commandBytes_data();
    void commandBytes();
    void twoRequestsOneBrowser();
    void browserCannotStart();
    void browserCrash();
    void browserEndsNormally();
    void browserClosedByUser();
    void windowDestroyedWithBrowser();
    void windowWithoutRootLogger();

    void contextRefused_data();
    void contextRefused();
    void semicolonRegistersNothing();
    void requestRecordEscaped_data();
    void requestRecordEscaped();
    void browserOutputNotKept_data();
    void browserOutputNotKept();
    void browserErrorsForwarded();
    void releasedBrowserEndsUnreported();
    void releasedBrowserGoesWithWindow();

private:
    QString collectionFile(const QByteArray& isoCode) const;
    QString assistant() const;

    QTemporaryDir m_root;
    QString m_helper;
    QString m_logFile;
};

QString TestHelpBrowser::collectionFile(const QByteArray& isoCode) const
{
    return m_root.path() + QStringLiteral("/app/bin/../help/vorx/") + QString::fromLatin1(isoCode)
        + QStringLiteral(".qhc");
}

QString TestHelpBrowser::assistant() const
{
    return QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/assistant");
}

void TestHelpBrowser::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY2(QFileInfo(assistant()).isExecutable(), qPrintable(assistant()));

    const QDir root(m_root.path());
    QVERIFY(root.mkpath(QStringLiteral("app/bin")));
    QVERIFY(root.mkpath(QStringLiteral("app/help/vorx")));
    QVERIFY(root.mkpath(QStringLiteral("other")));
    m_helper = root.filePath(QStringLiteral("app/bin/helpbrowser_helper"));
    QVERIFY(QFile::copy(QStringLiteral(ZORV_HELPBROWSER_HELPER), m_helper));
    // The name of the first fixture that could not be copied into @p dir.
    const auto copyFixtures = [](const QString& dir, std::initializer_list<const char*> names) -> const char* {
        for (const char* name : names) {
            const QString source = QStringLiteral(ZORV_TEST_SOURCE_DIR "/data/") + QLatin1String(name);
            if (!QFile::copy(source, dir + QLatin1Char('/') + QLatin1String(name)))
                return name;
        }
        return nullptr;
    };

    // The help collection, built from the fixture beside the copied program.
    const QString vorx = root.filePath(QStringLiteral("app/help/vorx"));
    const char* missing = copyFixtures(vorx, { "vorxhelp.qhp", "vorxhelp.qhcp", "index.html", "orders.html" });
    QVERIFY2(!missing, missing);
    QByteArray output;
    QVERIFY2(runHelpGenerator(
                 vorx, { QStringLiteral("vorxhelp.qhcp"), QStringLiteral("-o"), QStringLiteral("de_DE.qhc") }, &output),
        output.constData());
    // The collection of the empty ISO code, used before any locale is set.
    QVERIFY(QFile::copy(vorx + QStringLiteral("/de_DE.qhc"), vorx + QStringLiteral("/.qhc")));

    // Help files of their own, outside the collection, that nothing registers.
    const QString other = root.filePath(QStringLiteral("other"));
    missing = copyFixtures(other, { "otherhelp.qhp", "index.html" });
    QVERIFY2(!missing, missing);
    QVERIFY2(runHelpGenerator(other,
                 { QStringLiteral("otherhelp.qhp"), QStringLiteral("-o"), QStringLiteral("other.qch") }, &output),
        output.constData());
}

void TestHelpBrowser::init()
{
    m_logFile = m_root.filePath(QStringLiteral("%1.log").arg(QLatin1String(QTest::currentTestFunction())));
    QFile::remove(m_logFile);
}

void TestHelpBrowser::browserCommandLine_data()
{
    QTest::addColumn<QByteArray>("isoCode");
    QTest::addColumn<QByteArray>("lang");

    QTest::newRow("de_DE") << QByteArray("de_DE") << QByteArray("de_DE.UTF-8");
    QTest::newRow("no locale set") << QByteArray() << QByteArray(".UTF-8");
}

void TestHelpBrowser::browserCommandLine()
{
    QFETCH(QByteArray, isoCode);
    QFETCH(QByteArray, lang);

    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    if (!isoCode.isNull())
        QCOMPARE(helper.send("locale " + isoCode), QByteArray("ok"));
    const qint64 pid = helper.request("help Orders");
    QVERIFY2(pid > 0, "the browser did not start");

    const QList<QByteArray> arguments = procCommandLine(pid);
    const QList<QByteArray> expected { QFile::encodeName(assistant()), "-collectionFile",
        QFile::encodeName(collectionFile(isoCode)), "-enableRemoteControl" };
    QCOMPARE(arguments, expected);
    QVERIFY(QFileInfo::exists(QString::fromLocal8Bit(arguments.at(2))));
    QCOMPARE(procEnvironment(pid, "LANG"), lang);
    // Only the browser's environment changes.
    QCOMPARE(procEnvironment(pid, "HOME"), QFile::encodeName(m_root.filePath(QStringLiteral("home"))));

    QCOMPARE(helper.records(QStringLiteral("DEBUG")),
        QStringList({ QStringLiteral("onInvokeHelp Orders"),
            QStringLiteral("Attempting to invoke help at URL: -collectionFile ") + collectionFile(isoCode)
                + QStringLiteral(" -enableRemoteControl") }));
}

void TestHelpBrowser::commandBytes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("index") << QByteArray("index") << command("Index");
    QTest::newRow("Help menu entry") << QByteArray("menu") << command("Index");
    QTest::newRow("context") << QByteArray("help Orders") << command("Orders");
    QTest::newRow("empty context") << QByteArray("help ") << command("");
    QTest::newRow("UTF-8 context") << QByteArray("help Auftr\xc3\xa4ge") << command("Auftr\xc3\xa4ge");
}

void TestHelpBrowser::commandBytes()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, bytes);

    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 pid = helper.request(request);
    QVERIFY2(pid > 0, "the browser did not start");
    QCOMPARE(pendingInput(pid), bytes);
    QCOMPARE(helper.send("cont"), QByteArray("ok"));
}

void TestHelpBrowser::twoRequestsOneBrowser()
{
    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 first = helper.request("index");
    QVERIFY2(first > 0, "the browser did not start");
    QCOMPARE(helper.request("help Orders"), first);
    QCOMPARE(pendingInput(first), command("Index") + command("Orders"));

    const QStringList debug = helper.records(QStringLiteral("DEBUG"));
    QCOMPARE(debug.size(), 3);
    QCOMPARE(debug.at(0), QStringLiteral("onInvokeHelp Index"));
    QVERIFY(debug.at(1).startsWith(QLatin1String("Attempting to invoke help at URL: ")));
    QCOMPARE(debug.at(2), QStringLiteral("onInvokeHelp Orders"));

    // The real browser reads both commands and keeps running.
    QCOMPARE(helper.send("cont"), QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(pendingInput(first), QByteArray(), 30000);
    QVERIFY(helper.finished.isEmpty());
    QVERIFY(QFileInfo::exists(QStringLiteral("/proc/%1").arg(first)));
}

void TestHelpBrowser::browserCannotStart()
{
    // A qt.conf beside the program moves Qt's binaries directory to a missing
    // one; every other directory stays where this Qt has it.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("app/bin")));
    const QString program = root.filePath(QStringLiteral("app/bin/helpbrowser_helper"));
    QVERIFY(QFile::copy(m_helper, program));
    QVERIFY(writeQtConf(root.filePath(QStringLiteral("app/bin")), root.filePath(QStringLiteral("missing/bin"))));

    Helper helper(root.path(), program, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    QCOMPARE(helper.request("help Orders"), qint64(0));
    QCOMPARE(helper.records(QStringLiteral("ERROR")), QStringList { "Could not start help browser (error: 0 )" });
    QCOMPARE(helper.records(QStringLiteral("DEBUG")).filter(QStringLiteral("Attempting")).size(), 1);

    // The next request tries again.
    QCOMPARE(helper.request("index"), qint64(0));
    QCOMPARE(helper.records(QStringLiteral("ERROR")),
        QStringList({ "Could not start help browser (error: 0 )", "Could not start help browser (error: 0 )" }));
    QCOMPARE(helper.records(QStringLiteral("DEBUG")).filter(QStringLiteral("Attempting")).size(), 2);
    QCOMPARE(helper.records(QStringLiteral("WARN")), QStringList());
}

void TestHelpBrowser::browserCrash()
{
    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 first = helper.request("index");
    QVERIFY2(first > 0, "the browser did not start");

    QCOMPARE(::kill(first, SIGSEGV), 0);
    QCOMPARE(::kill(first, SIGCONT), 0);
    QVERIFY(helper.waitForFinished(1));
    QCOMPARE(helper.finished.at(0), QByteArray("finished ") + QByteArray::number(SIGSEGV) + " 1");
    QCOMPARE(helper.records(QStringLiteral("WARN")),
        QStringList { QStringLiteral("help browser exited with status 1 code %1!").arg(SIGSEGV) });

    // The next request starts a new browser.
    const qint64 second = helper.request("help Orders");
    QVERIFY2(second > 0, "the browser did not start again");
    QVERIFY(second != first);
    QCOMPARE(pendingInput(second), command("Orders"));
    QCOMPARE(helper.records(QStringLiteral("DEBUG")).filter(QStringLiteral("Attempting")).size(), 2);
    QCOMPARE(helper.records(QStringLiteral("ERROR")), QStringList());
}

void TestHelpBrowser::browserEndsNormally()
{
    // Assistant ends on its own, with an error status but normally, when its
    // collection file is missing: there is none for fr_FR.
    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale fr_FR"), QByteArray("ok"));
    const qint64 first = helper.request("index");
    QVERIFY2(first > 0, "the browser did not start");
    QCOMPARE(helper.send("cont"), QByteArray("ok"));
    QVERIFY(helper.waitForFinished(1));
    QVERIFY2(helper.finished.at(0).endsWith(" 0"), helper.finished.at(0).constData());

    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 second = helper.request("index");
    QVERIFY2(second > 0 && second != first, "no new browser after a normal end");
    QCOMPARE(pendingInput(second), command("Index"));
    QCOMPARE(helper.records(QStringLiteral("WARN")), QStringList());
    QCOMPARE(helper.records(QStringLiteral("ERROR")), QStringList());
}

void TestHelpBrowser::browserClosedByUser()
{
    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 first = helper.request("help Orders");
    QVERIFY2(first > 0, "the browser did not start");
    QCOMPARE(helper.send("cont"), QByteArray("ok"));

    // Close Assistant's window once it is on the screen; asked again while it
    // is still starting up, it may not have taken the first request.
    QVERIFY(QTest::qWaitFor([&]() { return windowsOf(first, true) > 0 && helper.pollFinished(1, 2000); }, 90000));
    QCOMPARE(helper.finished.at(0), QByteArray("finished 0 0"));

    const qint64 second = helper.request("index");
    QVERIFY2(second > 0 && second != first, "no new browser after the user closed it");
    QCOMPARE(pendingInput(second), command("Index"));
    QCOMPARE(helper.records(QStringLiteral("DEBUG")).filter(QStringLiteral("Attempting")).size(), 2);
    QCOMPARE(helper.records(QStringLiteral("WARN")), QStringList());
    QCOMPARE(helper.records(QStringLiteral("ERROR")), QStringList());
}

void TestHelpBrowser::windowDestroyedWithBrowser()
{
    // The running browser goes with the window; being ended that way is no
    // crash of the browser and leaves no record.
    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 pid = helper.request("index");
    QVERIFY2(pid > 0, "the browser did not start");
    QCOMPARE(helper.send("cont"), QByteArray("ok"));
    QVERIFY(helper.quit());
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    QCOMPARE(helper.records(QStringLiteral("WARN")), QStringList());
    QCOMPARE(helper.records(QStringLiteral("ERROR")), QStringList());
    QCOMPARE(helper.records(QStringLiteral("DEBUG")).size(), 2);
}

void TestHelpBrowser::windowWithoutRootLogger()
{
    QProcess process;
    process.start(m_helper, { QStringLiteral("--without-root-logger") });
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("NotCreatedError\n"));
}

void TestHelpBrowser::contextRefused_data()
{
    // The context percent-encoded for the helper, and as the record shows it.
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QString>("shown");

    // The browser takes a ";" as the end of a command, as it does a line end.
    QTest::newRow("second command after a semicolon")
        << QByteArray("X;register%20/tmp/other.qch") << QStringLiteral("X;register /tmp/other.qch");
    QTest::newRow("semicolon at the end") << QByteArray("Orders;") << QStringLiteral("Orders;");

    QTest::newRow("second command after a line feed")
        << QByteArray("line1%0AsetSource%20qthelp://x/y") << QStringLiteral("line1\\nsetSource qthelp://x/y");
    QTest::newRow("carriage return") << QByteArray("Orders%0D") << QStringLiteral("Orders\\r");
    QTest::newRow("CR LF") << QByteArray("a%0D%0Ab") << QStringLiteral("a\\r\\nb");
    QTest::newRow("NUL") << QByteArray("Orders%00%0AactivateIdentifier%20Index")
                         << QStringLiteral("Orders\\0\\nactivateIdentifier Index");
    QTest::newRow("NUL alone") << QByteArray("Ord%00ers") << QStringLiteral("Ord\\0ers");
}

void TestHelpBrowser::contextRefused()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QString, shown);

    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    // Refused before a browser is started for it ...
    QCOMPARE(helper.request("help% " + encoded), qint64(0));
    // ... and while one is held: only the two good commands reach it.
    const qint64 pid = helper.request("index");
    QVERIFY2(pid > 0, "the browser did not start");
    QCOMPARE(helper.request("help% " + encoded), pid);
    QCOMPARE(helper.request("help Orders"), pid);
    QCOMPARE(pendingInput(pid), command("Index") + command("Orders"));

    QCOMPARE(helper.records(QStringLiteral("WARN")), QStringList({ refusal(shown), refusal(shown) }));
    QCOMPARE(helper.records(QStringLiteral("DEBUG")).filter(QStringLiteral("Attempting")).size(), 1);
    QCOMPARE(helper.send("cont"), QByteArray("ok"));
}

void TestHelpBrowser::semicolonRegistersNothing()
{
    // The browser works on a copy of the collection in its data directory:
    // start from a fresh one, so that only this browser's doings are in it.
    const QString assistantData = m_root.filePath(QStringLiteral("home/data/QtProject/Assistant"));
    QVERIFY(QDir(assistantData).removeRecursively());
    const QString other = m_root.filePath(QStringLiteral("other/other.qch"));

    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 pid = helper.request("index");
    QVERIFY2(pid > 0, "the browser did not start");
    QByteArray input = pendingInput(pid);
    QCOMPARE(helper.send("cont"), QByteArray("ok"));
    QVERIFY(QTest::qWaitFor([pid]() { return windowsOf(pid, false) > 0 && pendingInput(pid).isEmpty(); }, 90000));

    // Each request once the browser is up, and read by it before the next.
    const QByteArray refused = "help% X;register%20" + QUrl::toPercentEncoding(other);
    for (const QByteArray& request : { refused, QByteArray("help Orders") }) {
        QCOMPARE(helper.request(request), pid);
        input += pendingInput(pid);
        QCOMPARE(helper.send("cont"), QByteArray("ok"));
        QTRY_COMPARE_WITH_TIMEOUT(pendingInput(pid), QByteArray(), 30000);
    }
    QVERIFY(QTest::qWaitFor([&]() { return windowsOf(pid, true) > 0 && helper.pollFinished(1, 2000); }, 90000));
    QCOMPARE(helper.finished.at(0), QByteArray("finished 0 0"));

    // The browser has done what it was sent before it ended: the page it
    // showed last is Orders, sent after the refused context.
    const QString collection = assistantData + QStringLiteral("/de_DE.qhc");
    const QStringList lastPages
        = queryCollection(collection, QStringLiteral("SELECT Value FROM SettingsTable WHERE Key = 'LastShownPages'"));
    QVERIFY2(lastPages.value(0).endsWith(QLatin1String("/orders.html")), qPrintable(lastPages.join(QLatin1Char(' '))));
    QCOMPARE(queryCollection(collection, QStringLiteral("SELECT Name FROM NamespaceTable")),
        QStringList { QStringLiteral("org.zorv.vorx.test") });
    QCOMPARE(input, command("Index") + command("Orders"));
    QCOMPARE(helper.records(QStringLiteral("WARN")), QStringList { refusal(QStringLiteral("X;register ") + other) });
}

void TestHelpBrowser::requestRecordEscaped_data()
{
    // The context percent-encoded for the helper, as the records show it, and
    // whether it is refused.
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("refused");

    QTest::newRow("forged record after a line feed")
        << QByteArray("Orders%0ADEBUG|ZORVMainWindow|onInvokeHelp%20Index")
        << QStringLiteral("Orders\\nDEBUG|ZORVMainWindow|onInvokeHelp Index") << true;
    QTest::newRow("carriage return") << QByteArray("Orders%0DWARN|x") << QStringLiteral("Orders\\rWARN|x") << true;
    QTest::newRow("NUL") << QByteArray("Ord%00ers") << QStringLiteral("Ord\\0ers") << true;
    // A backslash is doubled, so that "\n" typed as two characters never reads
    // as a line feed.
    QTest::newRow("typed backslash-n beside a line feed")
        << QByteArray("a%5Cn%0Ab") << QStringLiteral("a\\\\n\\nb") << true;
    QTest::newRow("backslash in a context that is sent")
        << QByteArray("C:%5Chelp%5Cn") << QStringLiteral("C:\\\\help\\\\n") << false;
}

void TestHelpBrowser::requestRecordEscaped()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QString, shown);
    QFETCH(bool, refused);

    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 pid = helper.request("help% " + encoded);
    QCOMPARE(pid > 0, !refused);

    // One line for each record: the request, then the refusal or the start.
    const QStringList lines = helper.log();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("DEBUG|ZORVMainWindow|onInvokeHelp ") + shown);
    if (refused)
        QCOMPARE(lines.at(1), QStringLiteral("WARN|ZORVMainWindow|") + refusal(shown));
    else
        QVERIFY2(lines.at(1).startsWith(QLatin1String("DEBUG|ZORVMainWindow|Attempting to invoke help at URL: ")),
            qPrintable(lines.at(1)));
    if (pid > 0)
        QCOMPARE(helper.send("cont"), QByteArray("ok"));
}

void TestHelpBrowser::browserOutputNotKept_data()
{
    QTest::addColumn<QByteArray>("redirection");

    QTest::newRow("standard output") << QByteArray();
    QTest::newRow("standard error") << QByteArray(" >&2");
}

void TestHelpBrowser::browserOutputNotKept()
{
    QFETCH(QByteArray, redirection);

    // The stand-in prints 300 MB, says so, then keeps what it is sent.
    const qint64 printed = 300 * 1000 * 1000;
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray script = "#!/bin/sh\n"
                              "here=$(dirname \"$0\")\n"
                              "head -c "
        + QByteArray::number(printed) + " /dev/zero" + redirection
        + "\n"
          ": > \"$here/printed\"\n"
          "exec cat > \"$here/received\"\n";
    QString program;
    QVERIFY(setUpStandIn(root.path(), m_helper, script, &program));

    // The browser's errors go on to the helper's standard error, and from
    // there nowhere.
    Helper helper(root.path(), program, m_logFile, QProcess::nullDevice());
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 before = residentKiB(helper.pid());
    QVERIFY(before > 0);
    const qint64 pid = helper.request("help Orders");
    QVERIFY2(pid > 0, "the stand-in did not start");
    QCOMPARE(helper.send("cont"), QByteArray("ok"));

    // Once the last write has returned, all but a pipe's worth has left the
    // stand-in; a window that read it would hold it now.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root.filePath(QStringLiteral("standin/printed"))), 120000);
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 grown = residentKiB(helper.pid()) - before;
    QVERIFY2(grown < printed / 1024 / 4, qPrintable(QStringLiteral("the window grew by %1 KiB").arg(grown)));

    // The browser is still opened for writing: the command reaches it.
    QTRY_COMPARE(readFile(root.filePath(QStringLiteral("standin/received"))), command("Orders"));
    QCOMPARE(helper.records(QStringLiteral("ERROR")), QStringList());
}

void TestHelpBrowser::browserErrorsForwarded()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray script = "#!/bin/sh\n"
                              "echo 'stand-in browser: some output'\n"
                              "echo 'stand-in browser: a warning' >&2\n"
                              "exec cat > /dev/null\n";
    QString program;
    QVERIFY(setUpStandIn(root.path(), m_helper, script, &program));

    const QString errors = root.filePath(QStringLiteral("helper-stderr"));
    Helper helper(root.path(), program, m_logFile, errors);
    QVERIFY(helper.started());
    const qint64 pid = helper.request("index");
    QVERIFY2(pid > 0, "the stand-in did not start");
    QCOMPARE(helper.send("cont"), QByteArray("ok"));
    QTRY_VERIFY(readFile(errors).contains("stand-in browser: a warning\n"));
    QVERIFY(!readFile(errors).contains("some output"));
}

void TestHelpBrowser::releasedBrowserEndsUnreported()
{
    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 first = helper.request("index");
    QVERIFY2(first > 0, "the browser did not start");
    QCOMPARE(helper.send("cont"), QByteArray("ok"));

    // Released while it runs: the process object goes at the helper's next
    // turn of its event loop and ends the browser, which is reaped.
    QCOMPARE(helper.send("release"), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(first)), 30000);

    const qint64 second = helper.request("help Orders");
    QVERIFY2(second > 0 && second != first, "no new browser after the release");
    QCOMPARE(pendingInput(second), command("Orders"));
    QCOMPARE(helper.request("index"), second);
    // The browser was killed, but its end reached neither the window's
    // record nor the browser held now.
    QCOMPARE(helper.finished, QList<QByteArray> { "finished " + QByteArray::number(SIGKILL) + " 1" });
    QCOMPARE(helper.records(QStringLiteral("WARN")), QStringList());
    QCOMPARE(helper.send("cont"), QByteArray("ok"));
}

void TestHelpBrowser::releasedBrowserGoesWithWindow()
{
    Helper helper(m_root.path(), m_helper, m_logFile);
    QVERIFY(helper.started());
    QCOMPARE(helper.send("locale de_DE"), QByteArray("ok"));
    const qint64 first = helper.request("index");
    QVERIFY2(first > 0, "the browser did not start");
    QCOMPARE(helper.send("cont"), QByteArray("ok"));

    // Released, a second browser started and the window destroyed, all
    // before the released process object was deleted: it goes with the
    // window, and its end comes while the window is half destroyed.
    const QList<QByteArray> replies = helper.sendTogether({ "release", "help Orders", "delete" });
    QCOMPARE(replies.size(), 3);
    QCOMPARE(replies.at(0), QByteArray("ok"));
    const qint64 second = helper.browserOf(replies.at(1));
    QVERIFY2(second > 0 && second != first, replies.at(1).constData());
    QCOMPARE(replies.at(2), QByteArray("ok"));

    // Both browsers ended with the window and were reaped.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(first)));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(second)));
    QVERIFY(helper.quit());
    QCOMPARE(helper.records(QStringLiteral("WARN")), QStringList());
    QCOMPARE(helper.finished, QList<QByteArray>());
}

QTEST_GUILESS_MAIN(TestHelpBrowser)
#include "tst_helpbrowser.moc"
