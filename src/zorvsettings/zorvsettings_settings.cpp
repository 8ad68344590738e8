// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvsettings_settings.h"

#include "zorvsettings_config.h"
#include "zorvsettings_connections.h"
#include "zorvsettings_value_p.h"
#include "zorvtools_filesystem.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace ZORV {

// Shared by every Settings object; allocated once by initializeGlobalSettings() and never deleted.
QSettings* Settings::s_globalSettings = nullptr;

namespace {

// Low 16 bits of an unsigned value, or @p fallback when it is no number.
unsigned short toUShortLowBits(const QVariant& value, unsigned short fallback)
{
    bool ok = false;
    const uint number = value.toUInt(&ok);
    // The cast keeps the low 16 bits: 70000 becomes 4464. Negative text such as "-1" fails toUInt
    // and yields the fallback.
    return ok ? static_cast<unsigned short>(number) : fallback;
}

QString envText(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

} // namespace

Settings::Settings(const QString& iniFile_)
    : m_settings(nullptr)
{
    QString iniFile = iniFile_;

    // The two shared accounts each keep a personal copy of the workstation
    // file in their home directory.
    if (iniFile == QLatin1String("wyx_ws.ini")) {
        const QByteArray user = qgetenv("USER");
        const QByteArray home = qgetenv("HOME");
        if ((user == "jox_aar" || user == "jox_wyd") && !home.isEmpty()) {
            // mid(4) drops the "jox_" prefix: USER "jox_wyd" gives "$HOME/wyx_wyd.ini".
            const QString candidate = QString::fromLocal8Bit(home) + QLatin1String("/wyx_")
                + QString::fromLocal8Bit(user.mid(4)) + QLatin1String(".ini");
            const QFileInfo info(candidate);
            if (info.exists() && info.isFile() && info.isReadable())
                iniFile = candidate;
        }
    }

    // initPre() must run before the basePath() call below, which reads the m_paths entry it fills.
    initializeGlobalSettings();
    initPre();

    if (!iniFile.isEmpty()) {
        const QString path = QDir::isAbsolutePath(iniFile) ? iniFile : basePath() + iniFile;
        m_settings = new QSettings(path, QSettings::IniFormat);
        initPost();
    } else {
        // Without initPost(), the connection table keeps whatever override file it had.
        m_settings = new QSettings(QStringLiteral("VWO"), QString());
    }
}

// This constructor does not open the global settings; a later static accessor opens them on
// demand.
Settings::Settings(const QString& organization, const QString& application)
    : m_settings(new QSettings(organization, application))
{
    initPre();
    initPost();
}

Settings::~Settings()
{
    delete m_settings;
}

void Settings::initializeGlobalSettings()
{
    if (s_globalSettings)
        return;
    const QString projectConfigFile = ZORV::findProjectConfigFile();
    if (!projectConfigFile.isEmpty())
        s_globalSettings = new QSettings(projectConfigFile, QSettings::IniFormat);
    else
        s_globalSettings = new QSettings(QStringLiteral("VWO"), QStringLiteral("KYB-XQ"));

    // These accessors call initializeGlobalSettings() again. This returns at once only because
    // s_globalSettings is assigned above; calling them before the assignment would recurse without
    // end.
    Connections::setPortOffset(portOffset());
    Connections::setServerHostname(serverHostname());
}

void Settings::initPre()
{
    // With both variables unset, fixupPath("") turns the empty text into "/", the base path in
    // that case.
    QByteArray base = qgetenv("WYX_PATH");
    if (base.isEmpty())
        base = qgetenv("HOME");
    // No base path is cached yet, so a relative value stays relative.
    m_paths.insert(QByteArrayLiteral("WYX_PATH"), fixupPath(QString::fromLocal8Bit(base)));

    // Fallback order: TMP_PATH, then TMP, then Qt's temporary directory.
    QByteArray temp = qgetenv("TMP_PATH");
    if (temp.isEmpty())
        temp = qgetenv("TMP");
    if (temp.isEmpty())
        temp = QDir::tempPath().toLocal8Bit();
    m_paths.insert(QByteArrayLiteral("TMP_PATH"), fixupPath(QString::fromLocal8Bit(temp)));
}

void Settings::initPost()
{
    Connections::setIniFile(m_settings->fileName());
}

QString Settings::fixupPath(const QString& _path) const
{
    // With base "/opt/w/", the relative "a//b/../c" becomes "/opt/w/a/c/": joined, cleaned, then
    // given a trailing "/".
    QString path = QDir::fromNativeSeparators(_path);
    if (!QDir::isAbsolutePath(path))
        path = basePath() + path;
    path = QDir::cleanPath(path);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString Settings::getDirectory(const QByteArray& _dir, const QString& defPrefix, bool bPathLowercase)
{
    // An empty cached path counts as not cached, so it is looked up again.
    const QString cached = m_paths.value(_dir);
    if (!cached.isEmpty())
        return cached;

    const QString lowerKey = QString::fromLatin1(_dir.toLower());
    // defPrefix usually ends with "/", and the doubled slash is removed by fixupPath(). For
    // example, tempPath() "/tmp/" and "PDF" give "/tmp//PDF/", then "/tmp/PDF/".
    const QString defaultPath
        = defPrefix + QLatin1Char('/') + (bPathLowercase ? lowerKey : QString::fromLatin1(_dir)) + QLatin1Char('/');
    const QString path
        = fixupPath(storedValue(*m_settings, QString(QLatin1String("paths/") + lowerKey), defaultPath).toString());
    // The path is cached before mkpath(), so a directory that could not be created is not retried
    // on later lookups.
    m_paths.insert(_dir, path);

    // A directory that cannot be created is still the configured one.
    const QDir dir(path);
    if (!dir.exists())
        dir.mkpath(dir.absolutePath());
    return path;
}

QString Settings::basePath() const
{
    return m_paths.value(QByteArrayLiteral("WYX_PATH"));
}

QString Settings::tempPath() const
{
    return m_paths.value(QByteArrayLiteral("TMP_PATH"));
}

QString Settings::printPath()
{
    return getDirectory(QByteArrayLiteral("PDF"), tempPath(), false);
}

QString Settings::logoProject()
{
    return QStringLiteral(":project/logo.png");
}

QString Settings::bitmapPath()
{
    return getDirectory(QByteArrayLiteral("BITMAPS"), QString(basePath() + QLatin1String("DATA")), false);
}

QString Settings::wojt_rxPath()
{
    return getDirectory(QByteArrayLiteral("WOJT_RX"), tempPath(), false);
}

QString Settings::wojt_txPath()
{
    return getDirectory(QByteArrayLiteral("WOJT_TX"), tempPath(), false);
}

QString Settings::databaseName()
{
    initializeGlobalSettings();
    // Only this key follows globalSectionName(); the other global keys always read the group
    // "Global".
    return storedValue(
        *s_globalSettings, QString(globalSectionName() + QLatin1String("/DatabaseName")), QStringLiteral("kyb_dwq_pro"))
        .toString();
}

QString Settings::databaseHostname()
{
    initializeGlobalSettings();
    return storedValue(
        *s_globalSettings, QStringLiteral("Global/DatabaseHostname"), QStringLiteral(ZORV_DATABASE_SERVER_HOST))
        .toString();
}

QString Settings::databaseUser()
{
    return storedValue(*m_settings, QStringLiteral("db/user"), envText("USER")).toString();
}

QString Settings::databasePassword(const QString& databaseUser)
{
    // The defaults are the installation's: two keys of the global settings,
    // never part of the code. Without them there is no default password.
    initializeGlobalSettings();
    QString defaultPassword;
    if (databaseUser.isEmpty()) {
        defaultPassword = storedValue(*s_globalSettings, QStringLiteral("Global/DatabaseDefaultPassword")).toString();
    } else {
        const QString suffix
            = storedValue(*s_globalSettings, QStringLiteral("Global/DatabasePasswordSuffix")).toString();
        // Without a suffix the user name alone would become the password.
        if (!suffix.isEmpty())
            defaultPassword
                = databaseUser.split(QLatin1Char('_'), Qt::KeepEmptyParts, Qt::CaseSensitive).first() + suffix;
    }
    return storedValue(*m_settings, QStringLiteral("db/passwd"), defaultPassword).toString();
}

QString Settings::databaseDriver()
{
    return storedValue(*m_settings, QStringLiteral("db/driver"), QStringLiteral("QPSQL")).toString();
}

QString Settings::aarServerPath(int exerciseId)
{
    // For 42, the key is "paths/42" and the default "/data/aar//42/" is cleaned to
    // "/data/aar/42/"; each id is cached under its own decimal text.
    return getDirectory(QByteArray::number(exerciseId), QStringLiteral("/data/aar/"), false);
}

bool Settings::isDatabaseConnectionLocal()
{
    return databaseHostname() == QLatin1String("localhost");
}

int Settings::vyrnKeepAliveTimeout()
{
    return storedValue(*m_settings, QStringLiteral("vyrn/keepalivetimeout"), 20000).toInt();
}

QString Settings::vyrnServerHost()
{
    return storedValue(*m_settings, QStringLiteral("vyrn/serverhost"), QStringLiteral(ZORV_SIBLING_SERVER_HOST))
        .toString();
}

quint16 Settings::vyrnServerPortKAJO()
{
    const quint16 defaultPort = 6350;
    // 6350 serves both as the stored default and as the fallback for a value that is no number.
    return toUShortLowBits(storedValue(*m_settings, QStringLiteral("vyrn/serverport_kajo"), defaultPort), defaultPort);
}

QSettings* Settings::settings()
{
    return m_settings;
}

const QSettings* Settings::settings() const
{
    return m_settings;
}

int Settings::getInteger(const QString& key, int defVal) const
{
    bool ok = false;
    // defVal is not handed to storedValue; the conversion's ok flag decides, so an empty or
    // non-numeric value also yields defVal.
    const int value = storedValue(*m_settings, key).toInt(&ok);
    return ok ? value : defVal;
}

float Settings::getFloat(const QString& key, float defVal) const
{
    bool ok = false;
    const float value = storedValue(*m_settings, key).toFloat(&ok);
    return ok ? value : defVal;
}

double Settings::getDouble(const QString& key, double defVal) const
{
    bool ok = false;
    const double value = storedValue(*m_settings, key).toDouble(&ok);
    return ok ? value : defVal;
}

bool Settings::getBoolean(const QString& key, bool defVal) const
{
    return storedValue(*m_settings, key, defVal).toBool();
}

QString Settings::getString(const QString& key, const QString& defVal) const
{
    return storedValue(*m_settings, key, defVal).toString();
}

unsigned short Settings::portOffset()
{
    initializeGlobalSettings();
    // The fallback 0 differs from the stored default 9000: only a present value that is no number
    // gives 0.
    return toUShortLowBits(storedValue(*s_globalSettings, QStringLiteral("Global/PortOffset"), 9000), 0);
}

unsigned short Settings::domainId()
{
    initializeGlobalSettings();
    return toUShortLowBits(storedValue(*s_globalSettings, QStringLiteral("Global/DomainId"), 0), 0);
}

QString Settings::serverHostname()
{
    initializeGlobalSettings();
    return storedValue(
        *s_globalSettings, QStringLiteral("Global/ServerHostname"), QStringLiteral(ZORV_CENTRAL_SERVER_HOST))
        .toString();
}

QString Settings::logPath()
{
    initializeGlobalSettings();
    return storedValue(*s_globalSettings, QStringLiteral("Global/LogPath"), QStringLiteral("/shd/JOX/LOG")).toString();
}

QString Settings::globalSectionName()
{
    static const char envGlobSecName[] = "KYB_CONF_GLOBAL_SECTION_NAME";
    // The variable counts when set at all, so an empty value gives an empty section name and the
    // key "/DatabaseName".
    if (qEnvironmentVariableIsSet(envGlobSecName))
        return envText(envGlobSecName);
    return QStringLiteral("Global");
}

} // namespace ZORV
