// Copyright (c) ZORV framework authors.
#include "zorvtranslator.h"
#include "zorvtranslator_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QGlobalStatic>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace ZORV {

// The process-wide translation state; hidden from the export table like everything not marked for export.
struct TranslationData
{
    TranslationData()
    {
        // Qt asks the most recently installed translator first: dynamic, product, report, Qt.
        QCoreApplication::installTranslator(&qtTranslator);
        QCoreApplication::installTranslator(&kdReportsTranslator);
        QCoreApplication::installTranslator(&kybTranslator);
        QCoreApplication::installTranslator(&dynamicTranslator);
    }

    ~TranslationData()
    {
        if (QCoreApplication::instance()) {
            QCoreApplication::removeTranslator(&qtTranslator);
            QCoreApplication::removeTranslator(&kdReportsTranslator);
            QCoreApplication::removeTranslator(&kybTranslator);
            QCoreApplication::removeTranslator(&dynamicTranslator);
        }
    }

    Q_DISABLE_COPY_MOVE(TranslationData)

    QByteArray isoCode;
    QString qmPrefix;
    QTranslator qtTranslator { nullptr };
    QTranslator kdReportsTranslator { nullptr };
    QTranslator kybTranslator { nullptr };
    Translator dynamicTranslator { nullptr };
};

namespace {

Q_GLOBAL_STATIC(TranslationData, s_translationData)

// The first base directory whose language directory loads fileName wins; a language directory without the file
// sends the search on. Returns the file's path, or an empty string when no base directory has it.
QString findCatalogue(const QString& isoDirectory, const QString& fileName)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString bases[] = {
        appDir + QLatin1String("/translations/"),
        appDir + QLatin1String("/../translations/"),
        QDir::homePath() + QLatin1String("/translations/"),
    };
    for (const QString& base : bases) {
        const QString languageDirectory = base + QLatin1Char('/') + isoDirectory + QLatin1Char('/');
        if (!QDir(languageDirectory).exists())
            continue;
        QTranslator probe;
        if (probe.load(fileName, languageDirectory))
            return languageDirectory + fileName;
    }
    return QString();
}

// The code names a directory below each base directory: one plain name, never a path that leads elsewhere.
bool isPlainDirectoryName(const QByteArray& isoCode)
{
    return !isoCode.contains('/') && isoCode != "." && isoCode != "..";
}

// QTranslator::load() empties the translator before it loads. With an empty path it would still find a file
// named ".qm" in the working directory, so an empty path only empties the translator.
void loadOrEmpty(QTranslator& translator, const QString& path)
{
    if (path.isEmpty())
        (void)translator.load(nullptr, 0);
    else
        (void)translator.load(path);
}

} // namespace

bool setTranslationLocale(const QByteArray& isoCode, const QString& qmPrefix)
{
    TranslationData* data = s_translationData();
    if (!data)
        return false; // called during process exit, after the state is gone
    if (isoCode == data->isoCode && qmPrefix == data->qmPrefix)
        return true;
    if (!isPlainDirectoryName(isoCode)) {
        // Percent-encoded, so that the code cannot forge lines of the log.
        qWarning(
            "translation iso code refused, not a plain directory name: %s", isoCode.toPercentEncoding("/").constData());
        return false;
    }

    data->isoCode = isoCode;
    data->qmPrefix = qmPrefix;

    const QString isoText = QString::fromLatin1(isoCode);
    const QString productPath = findCatalogue(isoText, qmPrefix + QLatin1String(".qm"));
    const QString reportPath = findCatalogue(isoText, QStringLiteral("kdreports.qm"));

    const QStringList parts = isoText.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    // Results unchecked: a missing catalogue simply leaves that translator empty.
    if (parts.size() == 2)
        (void)data->qtTranslator.load(
            QLatin1String("qt_") + parts.first(), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    else
        qWarning("translation iso code not compatible with qt translations");

    loadOrEmpty(data->kdReportsTranslator, reportPath);
    loadOrEmpty(data->kybTranslator, productPath);
    data->dynamicTranslator.isoCodeChanged(isoCode);
    return !data->kybTranslator.isEmpty();
}

QByteArray translationLocale()
{
    const TranslationData* data = s_translationData();
    return data ? data->isoCode : QByteArray();
}

void setTranslationCatalog(const TranslationCatalog& catalog)
{
    if (TranslationData* data = s_translationData())
        data->dynamicTranslator.setTranslationCatalog(catalog);
}

bool setTranslationDataJson(const QByteArray& jsonData, const QByteArray& md5Sum, bool bCompressed)
{
    TranslationData* data = s_translationData();
    return data ? data->dynamicTranslator.setTranslationDataJson(jsonData, md5Sum, bCompressed) : false;
}

} // namespace ZORV
