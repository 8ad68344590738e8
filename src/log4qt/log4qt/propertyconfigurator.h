// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/helpers/properties.h"
#include "log4qt/log4qt.h"

#include <QString>

class QSettings;

namespace Log4Qt {

class LoggerRepository;

/// Configures a repository from log4j properties (see the README): keys
/// log4j.rootLogger, log4j.logger.NAME, log4j.additivity.NAME,
/// log4j.threshold, log4j.reset, log4j.appender.NAME with its options and
/// layout. Every problem becomes an entry of ConfiguratorHelper::configureError()
/// naming key and value (also written on standard error); an appender with an
/// error is left out, the rest of the configuration still applies (except on
/// the re-read of a watched file, see configureAndWatch()). Each call
/// returns true when there was no error. A logger name of more than 64
/// dot-separated parts (in log4j.logger., log4j.category. or
/// log4j.additivity.) is such an error: each ancestor of a logger is created
/// with its full name, so with the bound a file is read in time and memory
/// in proportion to its length. A configure call while another runs
/// waits for it. Each logger's new level, additivity and appender list are
/// put in place one logger at a time; appenders that no logger uses any more
/// are closed once the events already on their way have reached them.
class LOG4QT_EXPORT PropertyConfigurator
{
public:
    PropertyConfigurator();
    ~PropertyConfigurator();

    bool doConfigure(const Properties& properties, LoggerRepository* loggerRepository = nullptr);
    bool doConfigure(const QString& configFileName, LoggerRepository* loggerRepository = nullptr);
    bool doConfigure(const QSettings& settings, LoggerRepository* loggerRepository = nullptr);

    static bool configure(const Properties& properties);
    static bool configure(const QString& configFileName);
    static bool configure(const QSettings& settings);
    /// Configures from the file, then watches it (and its directory, so a
    /// replacement by rename is seen): on a change the file's configuration
    /// replaces the whole current one, as with log4j.reset=true, and
    /// ConfiguratorHelper emits configurationFileChanged. Events logged by
    /// other threads meanwhile meet the old configuration or the new one.
    /// A changed version with any error (one that cannot be read included)
    /// is not applied at all: the configuration in use stays, each error is
    /// in configureError() and on standard error, followed by a line saying
    /// the file was not applied, and the signal carries error true. (The
    /// first configuration, as every configure(), applies what is sound.)
    /// Relative names, the file's own and the File of its appenders, mean at
    /// every re-read what they meant at this call: they are relative to the
    /// working directory of this call, also after the program changed it.
    /// Needs a running event loop in the calling thread.
    static bool configureAndWatch(const QString& configFileName);

private:
    Q_DISABLE_COPY(PropertyConfigurator)
};

} // namespace Log4Qt
