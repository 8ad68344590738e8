// A program outside the tree, built against an installed framework: it
// touches every library once.
#include <log4qt/level.h>

#include <IZORVLogger.h>
#include <ZORVLoggerBootstrap.h>
#include <dbconnection.h>
#include <zorvapplication.h>
#include <zorvcomp_bzip2iodevice.h>
#include <zorvdialog.h>
#include <zorvsettings_settings.h>
#include <zorvtools_convert.h>
#include <zorvtranslator.h>

#include <QBuffer>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ZORVApplication app(argc, argv);

    // Each check fails with an exit code of its own (1 to 7), so a failed run shows which
    // library's call went wrong.
    if (Log4Qt::Level::fromString(QStringLiteral("WARN")).toInt() != Log4Qt::Level::WARN_INT)
        return 1;
    ZORV::IZORVLogger& root = ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);
    // The logging macro only has to compile, link and run here; nothing checks whether the line is
    // written.
    ZORV_LOG_DEBUG(root.getZORVLogger("consumer")) << "not written";

    if (ZORV::quoteForTelnet(QList<QByteArray>{"a b"}).isEmpty())
        return 2;
    if (ZORV::Settings::logPath().isEmpty())
        return 3;
    if (!ZORV::translationLocale().isEmpty())
        return 4;

    QBuffer packed;
    packed.open(QIODevice::WriteOnly);
    // A bzip2 stream begins with "BZh" and the block-size digit, here 9, which is the header
    // checked below.
    BZip2IODevice bz(&packed, 9);
    if (!bz.open(QIODevice::WriteOnly) || bz.write("consumer", 8) != 8)
        return 5;
    // The header is checked only after close(), which ends the compressed stream into packed.
    bz.close();
    if (!packed.data().startsWith("BZh9"))
        return 6;

    ZORVDialog dialog;
    dialog.setWindowTitle(QStringLiteral("consumer"));

    // An unknown driver gives a closed handle.
    if (DBConnection::open(root, QStringLiteral("u"), QString(), QStringLiteral("NOSUCHDRIVER"),
            QStringLiteral("localhost"), QStringLiteral("db"), QString(), QStringLiteral("c")).isOpen())
        return 7;

    // This line and exit status 0 are printed only when every library call above behaved as
    // expected.
    std::printf("consumer ok\n");
    return 0;
}
