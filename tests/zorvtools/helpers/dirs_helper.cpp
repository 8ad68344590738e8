// Copyright (c) ZORV framework developers. All rights reserved.
//
// Runs one file-lookup function in a process whose application directory the
// test chooses, and prints the answer as "key=value" lines.

#include "zorvtools_filesystem.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// Any name other than "project" maps to ConfigFile, so a misspelled kind looks in the config
// directories instead of being rejected.
ZORV::FileType kind(const QString& name)
{
    return name == QLatin1String("project") ? ZORV::FileType::ProjectConfigFile : ZORV::FileType::ConfigFile;
}

void printResult(QTextStream& out, const QString& value)
{
    // The "null=" line tells a null QString apart from an empty one, because both print as an
    // empty "result=" line.
    out << "null=" << (value.isNull() ? 1 : 0) << '\n' << "result=" << value << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, so the command is at index 0 and its operands follow;
    // value(0) gives an empty string when no argument was passed, which falls through to the
    // unknown-command branch.
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    const QString command = args.value(0);

    if (command == QLatin1String("dirs")) {
        // Each directory is printed on its own line, project ones before config ones, so the
        // caller can check their order as well as their content.
        out << "inbuild=" << (ZORV::isAppInBuildBasePath() ? 1 : 0) << '\n';
        for (const QString& d : ZORV::directories(ZORV::FileType::ProjectConfigFile))
            out << "project=" << d << '\n';
        for (const QString& d : ZORV::directories(ZORV::FileType::ConfigFile))
            out << "config=" << d << '\n';
    } else if (command == QLatin1String("find-project")) {
        printResult(out, ZORV::findProjectConfigFile());
    } else if (command == QLatin1String("find-service") && args.size() == 2) {
        printResult(out, ZORV::findServiceXmlFile(args.at(1)));
    } else if (command == QLatin1String("find-file") && args.size() == 3) {
        printResult(out, ZORV::findFile(kind(args.at(1)), args.at(2)));
    } else if (command == QLatin1String("directory") && args.size() == 3) {
        printResult(out, ZORV::directory(kind(args.at(1)), args.at(2)));
    } else if (command == QLatin1String("copy-relative") && args.size() == 3) {
        // This prints "true" or "false" rather than a null flag, because the copy returns a bool.
        out << "result=" << (ZORV::copyDirContentsToDir(args.at(1), args.at(2), true) ? "true" : "false") << '\n';
    } else {
        // Exit code 2 marks an unknown command or a wrong operand count; every lookup, even one
        // with a null result, exits with 0.
        QTextStream(stderr) << "unknown command\n";
        return 2;
    }
    return 0;
}
