// Copyright (c) ZORV framework developers. All rights reserved.
//
// Runs one settings scenario in a fresh process. Each argument is one step,
// "verb" or "verb argument", carried out in order. Actions print nothing;
// every query prints "<step> => <result>" on its own line. Exit status 2 for
// a step it does not understand.
//
// Actions: new <ini file>, neworg <organisation>/<application>, drop (deletes
// the newest Settings object), setini <file>, rmdir <dir>, quit (destroys the
// application object), app (makes a new one).
// Queries on the connection table: port|host|name <connection>, inifile,
// offset. On the newest Settings object: its accessors by name, with the
// argument where they take one; get<Type> <key> <default> and get<Type>In
// <group> <key> <default>; storeFile. Statics: their names. Others:
// findconf, isdir <path>.
#include "zorvsettings_connections.h"
#include "zorvsettings_settings.h"
#include "zorvtools_filesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <vector>

using ZORV::Connections::eConnection;

namespace {

// Maps the exact enumerator spellings used on the command line to eConnection values; lookup is
// case-sensitive, and any other name makes the port/host/name queries exit with status 2.
const QHash<QString, eConnection>& connections()
{
    static const QHash<QString, eConnection> names {
        { QStringLiteral("UNKNOWN"), eConnection::UNKNOWN },
        { QStringLiteral("VYRN_WORKSTATION"), eConnection::VYRN_WORKSTATION },
        { QStringLiteral("VYRN_WORKSTATION_RZ"), eConnection::VYRN_WORKSTATION_RZ },
        { QStringLiteral("VYRN_ROOT"), eConnection::VYRN_ROOT },
        { QStringLiteral("VYRN_HX"), eConnection::VYRN_HX },
        { QStringLiteral("VYRN_MOTION_RECORDER"), eConnection::VYRN_MOTION_RECORDER },
        { QStringLiteral("VYRN_JYV"), eConnection::VYRN_JYV },
        { QStringLiteral("TSUVSV"), eConnection::TSUVSV },
        { QStringLiteral("YUBN"), eConnection::YUBN },
        { QStringLiteral("TSUVWCS"), eConnection::TSUVWCS },
        { QStringLiteral("TSUVWMS"), eConnection::TSUVWMS },
        { QStringLiteral("TWX_WEBSOCKET"), eConnection::TWX_WEBSOCKET },
        { QStringLiteral("PYQ_WEBSOCKET"), eConnection::PYQ_WEBSOCKET },
        { QStringLiteral("GVO_WEBSOCKET"), eConnection::GVO_WEBSOCKET },
        { QStringLiteral("XUMB_BZT_SERVER"), eConnection::XUMB_BZT_SERVER },
        { QStringLiteral("XUMB_PDF_SERVER"), eConnection::XUMB_PDF_SERVER },
        { QStringLiteral("RUQ"), eConnection::RUQ },
    };
    return names;
}

// Fixed spelling for booleans so callers can compare output as text.
QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Reports the failing step on stderr and exits with status 2; std::exit runs no destructors of
// main's locals, so Settings objects and the application object are left undestroyed.
[[noreturn]] void fail(const QString& step, const char* why)
{
    std::fprintf(stderr, "zorvsettings_probe: %s: %s\n", qUtf8Printable(step), why);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    // Held by raw pointer because the quit and app steps destroy and recreate the application
    // object partway through a run.
    auto* app = new QCoreApplication(argc, argv);
    // Drops the program name; every remaining argument is one step, run in order.
    const QStringList steps = app->arguments().mid(1);
    // Stack of Settings objects; only the newest one, at the back, answers accessor queries and
    // drop removes it.
    std::vector<std::unique_ptr<ZORV::Settings>> objects;

    for (const QString& step : steps) {
        // Example: "getIntegerIn grp key 5" gives verb "getIntegerIn" and arg "grp key 5"; a step
        // with no blank has an empty arg.
        const int blank = step.indexOf(QLatin1Char(' '));
        const QString verb = blank < 0 ? step : step.left(blank);
        const QString arg = blank < 0 ? QString() : step.mid(blank + 1);
        // "<key> <default>" and "<group> <key> <default>" of the typed getters.
        const QStringList words = arg.split(QLatin1Char(' '));
        // For the words of "grp key 5", rest1 is "key 5" and rest2 is "5"; joining lets a
        // getString default contain blanks, as in "getString k hello world" whose default is
        // "hello world".
        const QString rest1 = words.mid(1).join(QLatin1Char(' '));
        const QString rest2 = words.mid(2).join(QLatin1Char(' '));

        if (verb == QLatin1String("new")) {
            objects.emplace_back(new ZORV::Settings(arg));
            continue;
        }
        if (verb == QLatin1String("neworg")) {
            // "org/app" splits at the first slash into organisation and application; any later
            // slashes stay in the application part.
            objects.emplace_back(
                new ZORV::Settings(arg.section(QLatin1Char('/'), 0, 0), arg.section(QLatin1Char('/'), 1)));
            continue;
        }
        if (verb == QLatin1String("drop")) {
            if (objects.empty())
                fail(step, "no Settings object");
            // Destroys the newest Settings object, so the one before it answers later accessor
            // queries.
            objects.pop_back();
            continue;
        }
        if (verb == QLatin1String("setini")) {
            ZORV::Connections::setIniFile(arg);
            continue;
        }
        if (verb == QLatin1String("rmdir")) {
            // A failed removal stops the whole run with status 2 instead of letting later steps
            // run on a directory that is still there.
            if (!QDir().rmdir(arg))
                fail(step, "rmdir failed");
            continue;
        }
        if (verb == QLatin1String("quit")) {
            // Nulled so the app step knows to build a new one; Settings objects still in the stack
            // are not touched.
            delete app;
            app = nullptr;
            continue;
        }
        if (verb == QLatin1String("app")) {
            // Does nothing if an application object already exists, so at most one is alive at a
            // time.
            if (!app)
                app = new QCoreApplication(argc, argv);
            continue;
        }

        QString result;
        bool known = true;
        // Queries that need no Settings object are tried first, so a verb such as databaseName
        // always reaches the static and never the stack.
        if (verb == QLatin1String("port") || verb == QLatin1String("host") || verb == QLatin1String("name")) {
            const auto it = connections().constFind(arg);
            if (it == connections().constEnd())
                fail(step, "unknown connection");
            if (verb == QLatin1String("port"))
                result = QString::number(ZORV::Connections::port(*it));
            else if (verb == QLatin1String("host"))
                result = ZORV::Connections::hostName(*it);
            else
                result = ZORV::Connections::connectionName(*it);
        } else if (verb == QLatin1String("inifile")) {
            result = ZORV::Connections::iniFile();
        } else if (verb == QLatin1String("offset")) {
            result = QString::number(ZORV::Connections::portOffset());
        } else if (verb == QLatin1String("databaseName")) {
            // These statics are called through the class and work with an empty stack.
            result = ZORV::Settings::databaseName();
        } else if (verb == QLatin1String("databaseHostname")) {
            result = ZORV::Settings::databaseHostname();
        } else if (verb == QLatin1String("portOffset")) {
            result = QString::number(ZORV::Settings::portOffset());
        } else if (verb == QLatin1String("domainId")) {
            result = QString::number(ZORV::Settings::domainId());
        } else if (verb == QLatin1String("serverHostname")) {
            result = ZORV::Settings::serverHostname();
        } else if (verb == QLatin1String("logPath")) {
            result = ZORV::Settings::logPath();
        } else if (verb == QLatin1String("globalSectionName")) {
            result = ZORV::Settings::globalSectionName();
        } else if (verb == QLatin1String("findconf")) {
            result = ZORV::findProjectConfigFile();
        } else if (verb == QLatin1String("isdir")) {
            // A path that does not exist prints "false".
            result = flag(QFileInfo(arg).isDir());
        } else {
            known = false;
        }

        // Any verb not matched so far is taken as an accessor of the newest Settings object; with
        // an empty stack that is reported as an unknown step.
        if (!known) {
            if (objects.empty())
                fail(step, "unknown step, or no Settings object");
            ZORV::Settings& s = *objects.back();
            known = true;
            if (verb == QLatin1String("basePath"))
                result = s.basePath();
            else if (verb == QLatin1String("tempPath"))
                result = s.tempPath();
            else if (verb == QLatin1String("printPath"))
                result = s.printPath();
            else if (verb == QLatin1String("logoProject"))
                result = s.logoProject();
            else if (verb == QLatin1String("bitmapPath"))
                result = s.bitmapPath();
            else if (verb == QLatin1String("wojt_rxPath"))
                result = s.wojt_rxPath();
            else if (verb == QLatin1String("wojt_txPath"))
                result = s.wojt_txPath();
            else if (verb == QLatin1String("databaseUser"))
                result = s.databaseUser();
            else if (verb == QLatin1String("databasePassword"))
                result = s.databasePassword(arg);
            else if (verb == QLatin1String("databaseDriver"))
                result = s.databaseDriver();
            else if (verb == QLatin1String("aarServerPath"))
                result = s.aarServerPath(arg.toInt());
            else if (verb == QLatin1String("isDatabaseConnectionLocal"))
                result = flag(s.isDatabaseConnectionLocal());
            else if (verb == QLatin1String("vyrnKeepAliveTimeout"))
                result = QString::number(s.vyrnKeepAliveTimeout());
            else if (verb == QLatin1String("vyrnServerHost"))
                result = s.vyrnServerHost();
            else if (verb == QLatin1String("vyrnServerPortKAJO"))
                result = QString::number(s.vyrnServerPortKAJO());
            else if (verb == QLatin1String("storeFile"))
                result = s.settings()->fileName();
            else if (verb == QLatin1String("getInteger"))
                result = QString::number(s.getInteger(words.value(0), rest1.toInt()));
            else if (verb == QLatin1String("getFloat"))
                result = QString::number(s.getFloat(words.value(0), rest1.toFloat()));
            else if (verb == QLatin1String("getDouble"))
                result = QString::number(s.getDouble(words.value(0), rest1.toDouble()), 'g', 12);
            else if (verb == QLatin1String("getBoolean"))
                result = flag(s.getBoolean(words.value(0), rest1 == QLatin1String("true")));
            else if (verb == QLatin1String("getString"))
                result = s.getString(words.value(0), rest1);
            else if (verb == QLatin1String("getIntegerIn"))
                result = QString::number(s.getInteger(words.value(0), words.value(1), rest2.toInt()));
            else if (verb == QLatin1String("getStringIn"))
                result = s.getString(words.value(0), words.value(1), rest2);
            else
                known = false;
        }
        // Reached only when neither the query branches nor the accessor branch matched the verb.
        if (!known)
            fail(step, "unknown step");
        // The step is echoed exactly as given, so expected output can be written from the argument
        // list.
        std::printf("%s => %s\n", qUtf8Printable(step), qUtf8Printable(result));
    }
    // Flushes the printed results before the Settings objects and the application object are
    // destroyed.
    std::fflush(stdout);
    // Destroys the Settings objects while the application object, if one exists, is still alive;
    // delete on a null app after quit does nothing.
    objects.clear();
    delete app;
    return 0;
}
