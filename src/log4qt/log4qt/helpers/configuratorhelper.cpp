// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/helpers/configuratorhelper.h"

#include "../fileutil_p.h"
#include "../forkhook_p.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <mutex>

#include <sys/stat.h>

namespace Log4Qt {

namespace {
Internal::BriefMutex gErrorGuard;
QList<LoggingEvent>* gConfigureError = nullptr; // never destroyed
Internal::BriefMutex gFileGuard;
QString* gConfigurationFile = nullptr; // never destroyed

// What identifies a version of the watched file: a rename onto it, a rewrite
// or a touch changes it, changes of other files in the directory do not.
QByteArray fileSignature(const QString& fileName)
{
    // Read and timed through system calls: QFile and QFileInfo would make
    // texts of failures and convert times to local time, under locks that a
    // child made by fork() does not get new.
    QByteArray content;
    QString error;
    struct stat status;
    if (!Internal::readWholeFile(fileName, &content, &error, &status))
        return QByteArray();
    const QByteArray hash = QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
    const qint64 modified = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    return hash + ':' + QByteArray::number(qint64(status.st_size)) + ':' + QByteArray::number(modified);
}
} // namespace

ConfiguratorHelper::ConfiguratorHelper()
    : QObject(nullptr)
    , mConfigureFunc(nullptr)
    , mWatcher(nullptr)
    , mDebounce(nullptr)
{ }

ConfiguratorHelper::~ConfiguratorHelper() = default;

ConfiguratorHelper* ConfiguratorHelper::instance()
{
    // Made on first use, to live in the application's thread, and never
    // destroyed: it may be used by code that runs at exit. Through
    // std::call_once rather than a local static: a child made by fork() while
    // another thread made it makes its own (glibc's pthread_once starts anew
    // in a child), where a local static's guard would make it wait for ever.
    static std::once_flag once;
    static ConfiguratorHelper* helper = nullptr;
    std::call_once(once, [] {
        auto* created = new ConfiguratorHelper;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            if (app->thread() != QThread::currentThread())
                created->moveToThread(app->thread());
        }
        helper = created;
    });
    return helper;
}

QList<LoggingEvent> ConfiguratorHelper::configureError()
{
    std::lock_guard<Internal::BriefMutex> locker(gErrorGuard);
    return gConfigureError ? *gConfigureError : QList<LoggingEvent>();
}

void ConfiguratorHelper::setConfigureError(const QList<LoggingEvent>& configureError)
{
    std::lock_guard<Internal::BriefMutex> locker(gErrorGuard);
    if (!gConfigureError)
        gConfigureError = new QList<LoggingEvent>;
    *gConfigureError = configureError;
}

QString ConfiguratorHelper::configurationFile()
{
    std::lock_guard<Internal::BriefMutex> locker(gFileGuard);
    return gConfigurationFile ? *gConfigurationFile : QString();
}

void ConfiguratorHelper::setConfigurationFile(const QString& fileName, ConfigureFunc configureFunc)
{
    // Made absolute here and now: the helper's thread may set the watch up
    // only after the program changed its directory. A name that begins with
    // ':' is one of Qt's resources, as QFile reads it.
    QString watched = fileName;
    if (!fileName.startsWith(QLatin1Char(':'))) {
        QString error;
        if (!Internal::absoluteFileName(fileName, QByteArray(), &watched, &error)) {
            const QByteArray text = QStringLiteral("log4qt: configuration file \"%1\" is not watched: %2\n")
                                        .arg(fileName, error)
                                        .toUtf8();
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
            std::fflush(stderr);
            watched.clear();
        }
    }
    {
        std::lock_guard<Internal::BriefMutex> locker(gFileGuard);
        if (!gConfigurationFile)
            gConfigurationFile = new QString;
        *gConfigurationFile = watched.isEmpty() ? QString() : fileName;
    }
    ConfiguratorHelper* helper = instance();
    if (helper->thread() == QThread::currentThread()) {
        helper->doSetConfigurationFile(watched, configureFunc);
    } else {
        QMetaObject::invokeMethod(
            helper, [helper, watched, configureFunc] { helper->doSetConfigurationFile(watched, configureFunc); },
            Qt::QueuedConnection);
    }
}

void ConfiguratorHelper::doSetConfigurationFile(const QString& fileName, ConfigureFunc configureFunc)
{
    delete mWatcher;
    mWatcher = nullptr;
    if (!mDebounce) {
        mDebounce = new QTimer(this);
        mDebounce->setSingleShot(true);
        // Editors write in several steps; wait for them to settle.
        mDebounce->setInterval(100);
        connect(mDebounce, &QTimer::timeout, this, &ConfiguratorHelper::reconfigure);
    }
    mDebounce->stop();
    mConfigurationFile = fileName;
    mConfigureFunc = configureFunc;
    mLastContentHash.clear();
    if (mConfigurationFile.isEmpty())
        return;
    mLastContentHash = fileSignature(mConfigurationFile);
    mWatcher = new QFileSystemWatcher(this);
    connect(mWatcher, &QFileSystemWatcher::fileChanged, this, &ConfiguratorHelper::onFileChanged);
    connect(mWatcher, &QFileSystemWatcher::directoryChanged, this, &ConfiguratorHelper::onFileChanged);
    updateWatches();
}

void ConfiguratorHelper::updateWatches()
{
    if (!mWatcher)
        return;
    const QFileInfo info(mConfigurationFile);
    const QString directory = info.absolutePath();
    if (!mWatcher->directories().contains(directory))
        mWatcher->addPath(directory);
    // A replacement by rename ends the watch of the old file; watch the new one.
    if (info.exists() && !mWatcher->files().contains(mConfigurationFile))
        mWatcher->addPath(mConfigurationFile);
}

void ConfiguratorHelper::onFileChanged()
{
    updateWatches();
    if (mDebounce)
        mDebounce->start();
}

void ConfiguratorHelper::reconfigure()
{
    updateWatches();
    if (mConfigurationFile.isEmpty() || !mConfigureFunc)
        return;
    // While the file is missing (an editor between delete and rename) the
    // configuration stays as it is; its reappearance is seen in the directory.
    if (!QFileInfo::exists(mConfigurationFile))
        return;
    const QByteArray signature = fileSignature(mConfigurationFile);
    if (signature.isEmpty() || signature == mLastContentHash)
        return;
    mLastContentHash = signature;
    const bool ok = mConfigureFunc(mConfigurationFile);
    Q_EMIT configurationFileChanged(configurationFile(), !ok);
}

} // namespace Log4Qt
