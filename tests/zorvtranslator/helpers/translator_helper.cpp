// Copyright (c) ZORV framework authors.
// Runs a script of translation calls given as arguments and prints one line per result, so that each scenario
// starts from a fresh process-wide translation state. Commands:
//   locale <iso> <prefix>            -> locale=true|false
//   current                          -> current=<iso>
//   tr <context> <source>            -> tr=<text>
//   trd <context> <source> <disamb>  -> tr=<text>
//   trn <context> <source> <n>       -> tr=<text>
//   json <file> <md5> <0|1>          -> json=true|false (1: the file's content is qCompress'ed first)
//   catalog <count> (<iso> <context> <key> <disambiguation> <translation>){count} -> catalog
//   atexit                           -> at exit, after the state is gone: after-exit current=<iso> locale=...
//   changed                          -> changed=true|false: whether the application object got a LanguageChange
//                                       event since the start or the last "changed"
// A first argument --leak-app keeps the application object alive until after the state is destroyed.
#include "zorvtranslator.h"

#include "event_seen.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void afterExit()
{
    const QByteArray code = ZORV::translationLocale();
    const bool switched = ZORV::setTranslationLocale("fr_FR", QStringLiteral("app"));
    printLine(QLatin1String("after-exit current=") + QString::fromLatin1(code) + QLatin1String(" locale=")
        + boolText(switched));
}

[[noreturn]] void usage(const QString& what)
{
    std::fprintf(stderr, "translator_helper: bad script at %s\n", what.toLocal8Bit().constData());
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    const bool bLeakApp = argc > 1 && std::strcmp(argv[1], "--leak-app") == 0;
    const int first = bLeakApp ? 2 : 1;
    auto* app = new QCoreApplication(argc, argv);
    // Without --leak-app the application object goes before the translation state, as in a normal program.
    const std::unique_ptr<QCoreApplication> owner(bLeakApp ? nullptr : app);

    EventSeen languageChange(QEvent::LanguageChange);
    app->installEventFilter(&languageChange);

    QStringList args;
    for (int i = first; i < argc; ++i)
        args.append(QString::fromUtf8(argv[i]));

    for (int i = 0; i < args.size(); ++i) {
        const QString& command = args.at(i);
        const auto arg = [&](int offset) {
            if (i + offset >= args.size())
                usage(command);
            return args.at(i + offset);
        };
        if (command == QLatin1String("locale")) {
            printLine(QLatin1String("locale=") + boolText(ZORV::setTranslationLocale(arg(1).toLatin1(), arg(2))));
            i += 2;
        } else if (command == QLatin1String("current")) {
            printLine(QLatin1String("current=") + QString::fromLatin1(ZORV::translationLocale()));
        } else if (command == QLatin1String("tr")) {
            printLine(QLatin1String("tr=")
                + QCoreApplication::translate(arg(1).toUtf8().constData(), arg(2).toUtf8().constData()));
            i += 2;
        } else if (command == QLatin1String("trd")) {
            printLine(QLatin1String("tr=")
                + QCoreApplication::translate(
                    arg(1).toUtf8().constData(), arg(2).toUtf8().constData(), arg(3).toUtf8().constData()));
            i += 3;
        } else if (command == QLatin1String("trn")) {
            printLine(QLatin1String("tr=")
                + QCoreApplication::translate(
                    arg(1).toUtf8().constData(), arg(2).toUtf8().constData(), nullptr, arg(3).toInt()));
            i += 3;
        } else if (command == QLatin1String("json")) {
            QFile file(arg(1));
            if (!file.open(QIODevice::ReadOnly))
                usage(arg(1));
            const bool bCompressed = arg(3) == QLatin1String("1");
            const QByteArray data = bCompressed ? qCompress(file.readAll()) : file.readAll();
            printLine(
                QLatin1String("json=") + boolText(ZORV::setTranslationDataJson(data, arg(2).toLatin1(), bCompressed)));
            i += 3;
        } else if (command == QLatin1String("catalog")) {
            const int count = arg(1).toInt();
            ZORV::TranslationCatalog catalog;
            for (int e = 0; e < count; ++e) {
                const int base = 2 + 5 * e;
                catalog.append({ arg(base).toLatin1(), arg(base + 1).toUtf8(), arg(base + 2).toUtf8(),
                    arg(base + 3).toUtf8(), arg(base + 4) });
            }
            ZORV::setTranslationCatalog(catalog);
            printLine(QStringLiteral("catalog"));
            i += 1 + 5 * count;
        } else if (command == QLatin1String("changed")) {
            QCoreApplication::sendPostedEvents(app, QEvent::LanguageChange);
            printLine(QLatin1String("changed=") + boolText(languageChange.seen));
            languageChange.seen = false;
        } else if (command == QLatin1String("atexit")) {
            // Registered before the state exists, so it runs after the state's destructor.
            std::atexit(afterExit);
        } else {
            usage(command);
        }
    }
    return 0;
}
