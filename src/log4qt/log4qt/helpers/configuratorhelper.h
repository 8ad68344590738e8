// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/log4qt.h"
#include "log4qt/loggingevent.h"

#include <QList>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

namespace Log4Qt {

/// The singleton that holds the errors of the last configuration and watches
/// the configuration file of configureAndWatch().
class LOG4QT_EXPORT ConfiguratorHelper : public QObject
{
    Q_OBJECT

public:
    typedef bool (*ConfigureFunc)(const QString& fileName);

    /// The singleton; created on first use in the thread of the
    /// QCoreApplication (or the calling thread when there is none).
    static ConfiguratorHelper* instance();

    /// The error events of the last configuration; empty when it succeeded.
    /// The text of each is its message(). Thread-safe.
    static QList<LoggingEvent> configureError();
    static void setConfigureError(const QList<LoggingEvent>& configureError);
    /// The watched file; empty when none.
    static QString configurationFile();
    /// Watches @p fileName (an empty name stops watching) and runs
    /// @p configureFunc with it whenever it changes. A relative name is made
    /// absolute against the working directory of this call (it is not
    /// watched, with a line on standard error, when that directory's name is
    /// not valid UTF-8); configurationFile() keeps it as given.
    static void setConfigurationFile(const QString& fileName = QString(), ConfigureFunc configureFunc = nullptr);

Q_SIGNALS:
    /// Emitted in the helper's thread after each reconfiguration caused by a
    /// change of the watched file; @p error is true when it had errors.
    void configurationFileChanged(const QString& fileName, bool error);

private Q_SLOTS:
    void onFileChanged();
    void reconfigure();

private:
    ConfiguratorHelper();
    ~ConfiguratorHelper() override;
    Q_DISABLE_COPY(ConfiguratorHelper)
    void doSetConfigurationFile(const QString& fileName, ConfigureFunc configureFunc);
    void updateWatches();

    QString mConfigurationFile;
    ConfigureFunc mConfigureFunc;
    QFileSystemWatcher* mWatcher;
    QTimer* mDebounce;
    QByteArray mLastContentHash;
};

} // namespace Log4Qt
