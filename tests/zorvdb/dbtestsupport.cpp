// Copyright (c) ZORV framework developers. All rights reserved.
#include "dbtestsupport.h"

#include "ZORVLoggerBootstrap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace DbTest {

namespace {
// Log file path shared by setUp, path and contents; it stays empty until setUp runs, and contents
// then returns an empty array because the open fails.
QString s_logPath;

// Relays what one read gives; false once either side is gone.
bool copyOnce(int from, int to)
{
    char buf[16384];
    // One read of at most 16384 bytes: zero means the peer closed and a negative value is an
    // error, and both end the relay.
    const ssize_t n = ::read(from, buf, sizeof buf);
    if (n <= 0)
        return false;
    // A write may take only part of the buffer, so the loop keeps writing from where it stopped
    // until all n bytes are passed on.
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(to, buf + done, size_t(n - done));
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}
} // namespace

PgSettings pgSettings()
{
    PgSettings s;
    s.host = qEnvironmentVariable("PGHOST");
    s.port = qEnvironmentVariableIntValue("PGPORT");
    s.user = qEnvironmentVariable("ZORV_TEST_DB_USER");
    s.password = qEnvironmentVariable("ZORV_TEST_DB_PASSWORD");
    s.name = qEnvironmentVariable("ZORV_TEST_DB_NAME");
    // qEnvironmentVariableIntValue gives 0 for an unset or non-numeric PGPORT, so the settings
    // count as available only with a positive port and all four strings set.
    s.available = !s.host.isEmpty() && s.port > 0 && !s.user.isEmpty() && !s.password.isEmpty() && !s.name.isEmpty();
    return s;
}

bool inCI()
{
    return !qEnvironmentVariableIsEmpty("CI");
}

QSqlDatabase openPlainConnection(const QString& connectionName, int port)
{
    const PgSettings s = pgSettings();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(port ? QStringLiteral("127.0.0.1") : s.host);
    db.setPort(port ? port : s.port);
    db.setDatabaseName(s.name);
    db.setUserName(s.user);
    db.setPassword(s.password);
    // The handle is returned even when opening fails, so callers must check isOpen themselves.
    if (!db.open())
        qWarning("cannot open the check connection: %s", qPrintable(db.lastError().text()));
    return db;
}

bool CuttableRelay::start(QString* errorText)
{
    const PgSettings s = pgSettings();
    // sin_port is left at zero, so bind takes a free port chosen by the kernel, and getsockname
    // then reads that port back into addr.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // errorText must not be null; descriptors opened before a failing step stay in the members
    // until the destructor closes them.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(m_listen, 1) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0
        || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        *errorText = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_port = ntohs(addr.sin_port);
    // The target port is copied into the thread, which relays to PGPORT on loopback whatever
    // PGHOST names.
    m_thread = std::thread([this, target = s.port] { run(target); });
    return true;
}

void CuttableRelay::run(int targetPort)
{
    pollfd waiting[2] = { { m_listen, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
    // Waits for the first client or the wake pipe, so a cut before anyone connects ends the thread
    // without accepting.
    if (::poll(waiting, 2, -1) <= 0 || (waiting[1].revents & POLLIN))
        return;
    // Only this one client is ever accepted; later connections wait in the backlog unserved.
    const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(targetPort));
    if (client >= 0 && server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        for (;;) {
            pollfd fds[3] = { { client, POLLIN, 0 }, { server, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
            // The wake byte is never read, so the pipe stays readable and any later poll on it
            // returns at once.
            if (::poll(fds, 3, -1) <= 0 || (fds[2].revents & POLLIN))
                break;
            // revents also reports hang-up and errors; the read then yields 0 or -1, so copyOnce
            // fails and the loop ends.
            if (fds[0].revents && !copyOnce(client, server))
                break;
            if (fds[1].revents && !copyOnce(server, client))
                break;
        }
    }
    // Closing both sockets ends the relayed connection on both sides, which is how a cut reaches
    // the database client.
    if (client >= 0)
        ::close(client);
    if (server >= 0)
        ::close(server);
}

void CuttableRelay::cut()
{
    const char wake = 0;
    // Wakes both polls in run, then joins, so after cut returns the relay thread has stopped and
    // closed its sockets.
    if (m_wake[1] >= 0 && ::write(m_wake[1], &wake, 1) != 1)
        qWarning("cannot wake the relay thread: %s", std::strerror(errno));
    if (m_thread.joinable())
        m_thread.join();
}

CuttableRelay::~CuttableRelay()
{
    // The thread is joined before the listening socket and pipe it polls are closed.
    cut();
    if (m_listen >= 0)
        ::close(m_listen);
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool terminateBackend(const QSqlDatabase& victim, const QSqlDatabase& killer)
{
    QSqlQuery pid(victim);
    if (!pid.exec(QStringLiteral("SELECT pg_backend_pid()")) || !pid.next())
        return false;
    const int backend = pid.value(0).toInt();
    // Frees the victim's result before the second connection terminates that backend.
    pid.finish();
    QSqlQuery kill(killer);
    // The timeout makes the call wait until the backend is gone.
    return kill.exec(QStringLiteral("SELECT pg_terminate_backend(%1, 10000)").arg(backend)) && kill.next()
        && kill.value(0).toBool();
}

QString uniqueName(const char* prefix)
{
    // For prefix "conn" and process 4242 this gives "conn4242"; the name is unique per process,
    // not per call.
    return QLatin1String(prefix) + QString::number(QCoreApplication::applicationPid());
}

bool LogFile::setUp(const QString& dir, QString* errorText)
{
    s_logPath = QDir(dir).filePath(QStringLiteral("zorvdb-test.log"));
    const QString props = QDir(dir).filePath(QStringLiteral("zorvdb-test.props"));
    QFile file(props);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *errorText = file.errorString();
        return false;
    }
    // One record per line: level, logger and message separated by "|".
    const QByteArray text = "log4j.rootLogger=WARN, file\n"
                            "log4j.appender.file=org.apache.log4j.FileAppender\n"
                            "log4j.appender.file.File="
        + s_logPath.toUtf8()
        + "\n"
          "log4j.appender.file.layout=org.apache.log4j.PatternLayout\n"
          "log4j.appender.file.layout.ConversionPattern=%p|%c|%m%n\n"
          "log4j.logger.ZORVDB=DEBUG\n"
          "log4j.logger.dbtest=TRACE\n"
          "log4j.logger.dbtest.quiet=ERROR\n";
    // A short write counts as failure, the same as a write error.
    if (file.write(text) != text.size() || !file.flush()) {
        *errorText = file.errorString();
        return false;
    }
    file.close();
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(props, false, QString(), true);
    return true;
}

QString LogFile::path()
{
    return s_logPath;
}

QByteArray LogFile::contents()
{
    QFile file(s_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void LogFile::mark()
{
    // Remembers the current log size in bytes, so records only parses what is written after this
    // call.
    m_offset = contents().size();
}

QList<Record> LogFile::records() const
{
    // The logger part cannot contain "|", but the message can.
    static const QRegularExpression head(QStringLiteral("^(TRACE|DEBUG|INFO|WARN|ERROR|FATAL)\\|([^|]*)\\|(.*)$"));
    QList<Record> result;
    const QString text = QString::fromUtf8(contents().mid(m_offset));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const QRegularExpressionMatch m = head.match(line);
        if (m.hasMatch()) {
            result.append({ m.captured(1), m.captured(2), m.captured(3) });
        } else if (!result.isEmpty() && i + 1 < lines.size()) {
            // A message with a line break goes on in the next line.
            result.last().message += QLatin1Char('\n') + line;
        }
    }
    return result;
}

QList<Record> LogFile::recordsOf(const QString& logger) const
{
    QList<Record> result;
    const QList<Record> all = records();
    for (const Record& r : all) {
        // An empty logger matches every record; otherwise the match is exact, so "dbtest" does not
        // take in "dbtest.quiet".
        if (logger.isEmpty() || r.logger == logger)
            result.append(r);
    }
    return result;
}

QStringList LogFile::messagesOf(const QString& logger, const QString& level) const
{
    QStringList result;
    const QList<Record> list = recordsOf(logger);
    for (const Record& r : list) {
        // An empty level keeps every level.
        if (level.isEmpty() || r.level == level)
            result.append(r.message);
    }
    return result;
}

} // namespace DbTest
