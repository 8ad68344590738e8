// Copyright (c) ZORV framework developers. All rights reserved.
//
// Typed, read-only access to the workstation and the global project settings.
#pragma once

#include "zorvsettings_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class QSettings;

namespace ZORV {

/// Read-only access to two settings stores, with a default for every key:
/// - the workstation store of this object: an INI file (resolved against
///   basePath() unless absolute) or the native store of an organisation and
///   application;
/// - the global project settings of the process: "kyb-xq.conf" as found by
///   ZORV::findProjectConfigFile(), else the native store of "VWO"/"KYB-XQ";
///   opened once, by the first constructor from a file name or the first
///   static accessor, and kept until the process ends.
///
/// A missing store or key, or a value that does not convert, yields the
/// default; nothing is reported, logged or thrown, and no key is ever written
/// (write through settings() if you must). Directory results use "/", are
/// clean, end with "/" and are created on their first lookup per object.
///
/// An unquoted value with a comma, which Qt reads as a list, reads back as its
/// text ("ab,cd"); Qt has dropped the white space around each comma and read
/// quotes and escapes in the items ("ab, cd" reads "ab,cd"), so quote such a
/// value in the file to keep it exactly. This holds for every accessor, also
/// those of ZORV::Connections.
///
/// Opening the global settings hands the port offset and the central server
/// host name to ZORV::Connections; every object made from a non-empty INI file
/// name or from an organisation and application makes its store the
/// connection table's override INI file (the last one made wins).
///
/// Not thread-safe: use it from the thread that owns the application object.
class ZORVSETTINGS_EXPORT Settings
{
public:
    /// Opens the INI file @p iniFile_; an empty name opens the native store of
    /// organisation "VWO" instead (and leaves the connection table alone). For
    /// "wyx_ws.ini" and USER "jox_aar" or "jox_wyd", a readable file
    /// "$HOME/wyx_aar.ini" (or "wyx_wyd.ini") is used in its place.
    explicit Settings(const QString& iniFile_);
    /// Opens the native store of @p organization and @p application. Does not
    /// open the global settings.
    explicit Settings(const QString& organization, const QString& application);
    virtual ~Settings();

    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    /// Opens the global project settings unless they are open already.
    static void initializeGlobalSettings();

    /// WYX_PATH, else HOME, else "/" (taken at construction).
    QString basePath() const;
    /// TMP_PATH, else TMP, else Qt's temporary directory (taken at
    /// construction); a relative value lies below basePath().
    QString tempPath() const;
    /// "paths/pdf", default tempPath() + "PDF/".
    QString printPath();
    /// ":project/logo.png", a path in the application's Qt resources.
    QString logoProject();
    /// "paths/bitmaps", default basePath() + "DATA/BITMAPS/".
    QString bitmapPath();
    /// "paths/wojt_rx", default tempPath() + "WOJT_RX/".
    QString wojt_rxPath();
    /// "paths/wojt_tx", default tempPath() + "WOJT_TX/".
    QString wojt_txPath();
    /// Global key "<globalSectionName()>/DatabaseName", default "kyb_dwq_pro".
    static QString databaseName();
    /// Global key "Global/DatabaseHostname", default the build's database host.
    static QString databaseHostname();
    /// "db/user", default the environment variable USER.
    QString databaseUser();
    /// "db/passwd". Its default is derived by the installation: for a non-empty
    /// @p databaseUser the text before its first "_" followed by the global key
    /// "Global/DatabasePasswordSuffix", for an empty one the global key
    /// "Global/DatabaseDefaultPassword" (both always in the group "Global",
    /// whatever globalSectionName() says). Without the key that applies, or
    /// with it empty, the default is empty: a user name alone is never used
    /// as a password. Keep the file that holds these keys readable only by
    /// the product's accounts. The result is a secret: do not log or show it.
    QString databasePassword(const QString& databaseUser);
    /// "db/driver", default "QPSQL".
    QString databaseDriver();
    /// "paths/<exerciseId>", default "/data/aar/<exerciseId>/".
    QString aarServerPath(int exerciseId);
    /// Whether databaseHostname() is exactly "localhost".
    bool isDatabaseConnectionLocal();
    /// "vyrn/keepalivetimeout", default 20000; 0 for a value that is no number.
    int vyrnKeepAliveTimeout();
    /// "vyrn/serverhost", default the build's sibling server host. Does not
    /// feed the connection table.
    QString vyrnServerHost();
    /// "vyrn/serverport_kajo", default 6350 (also for a value that is no
    /// number); larger numbers keep their low 16 bits.
    quint16 vyrnServerPortKAJO();

    /// The workstation store, owned by this object.
    QSettings* settings();
    const QSettings* settings() const;

    /// Typed reads of the workstation store under @p key ("group/key"):
    /// @p defVal when the key is missing or its value does not convert.
    int getInteger(const QString& key, int defVal) const;
    float getFloat(const QString& key, float defVal) const;
    double getDouble(const QString& key, double defVal) const;
    /// Qt's conversion: "0", "false" in any case and the empty text are false,
    /// any other text true; @p defVal when the key is missing.
    bool getBoolean(const QString& key, bool defVal) const;
    QString getString(const QString& key, const QString& defVal) const;

    /// The same reads of the key @p key in the group @p group.
    int getInteger(const QString& group, const QString& key, int defVal) const
    {
        return getInteger(QString(group + QLatin1Char('/') + key), defVal);
    }
    float getFloat(const QString& group, const QString& key, float defVal) const
    {
        return getFloat(QString(group + QLatin1Char('/') + key), defVal);
    }
    double getDouble(const QString& group, const QString& key, double defVal) const
    {
        return getDouble(QString(group + QLatin1Char('/') + key), defVal);
    }
    bool getBoolean(const QString& group, const QString& key, bool defVal) const
    {
        return getBoolean(QString(group + QLatin1Char('/') + key), defVal);
    }
    QString getString(const QString& group, const QString& key, const QString& defVal) const
    {
        return getString(QString(group + QLatin1Char('/') + key), defVal);
    }

    /// Global key "Global/PortOffset", default 9000; 0 for a value that is no
    /// number; larger numbers keep their low 16 bits.
    static unsigned short portOffset();
    /// Global key "Global/DomainId", default 0 (also for a value that is no
    /// number); larger numbers keep their low 16 bits.
    static unsigned short domainId();
    /// Global key "Global/ServerHostname", default the build's central server.
    static QString serverHostname();
    /// Global key "Global/LogPath", default "/shd/JOX/LOG", unchanged (no
    /// trailing "/" added).
    static QString logPath();
    /// The environment variable KYB_CONF_GLOBAL_SECTION_NAME when it is set
    /// (even to the empty text), else "Global".
    static QString globalSectionName();

private:
    QString fixupPath(const QString& _path) const;
    QString getDirectory(const QByteArray& _dir, const QString& defPrefix, bool bPathLowercase);
    void initPre();
    void initPost();

    QSettings* m_settings;
    static QSettings* s_globalSettings;
    QHash<QByteArray, QString> m_paths;
};

} // namespace ZORV
