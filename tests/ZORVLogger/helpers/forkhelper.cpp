// Copyright (c) ZORV framework developers. All rights reserved.
//
// Child program of tst_loggerfork: creates the root logger from a properties
// file, then runs ForkScenario::run(): threads log through named loggers,
// looking them up on every line and asking for new ones now and then, while
// the main thread forks children that ask for a new logger, log "child <k>"
// and call exit() (which runs the registry's clean-up).
// Usage: zorvlogger_forkhelper <properties> <children>
//        zorvlogger_forkhelper firstuse <delay µs>
//            ForkScenario::firstUseAtForks() where the first use is the
//            making of the root logger and a lookup of a logger; the
//            children do the same
#include "../../log4qt/forkscenario.h"
#include "ZORVLoggerBootstrap.h"

#include <cstdlib>
#include <cstring>
#include <string>

// What the vanished threads of a forked child referred to is not the child's
// leak: the check at exit belongs to the parent.
extern "C" int __lsan_is_turned_off()
{
    return ForkScenario::gInForkedChild ? 1 : 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "firstuse") == 0) {
        return ForkScenario::firstUseAtForks(std::atoi(argv[2]), [] {
            ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), true, QString(), true).getZORVLogger("First.Use");
        });
    }
    if (argc != 3)
        return 2;
    ZORV::IZORVLogger& root
        = ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString::fromLocal8Bit(argv[1]), false, QString(), true);
    return ForkScenario::run(
        std::atoi(argv[2]),
        [&root](int t, int i) {
            const std::string name = "Thread" + std::to_string(t);
            ZORV_LOG_INFO(root.getZORVLogger(name)) << "thread " << t << " " << i;
            if (i % 50 == 0)
                root.getZORVLogger(name + "." + std::to_string(i));
        },
        [&root](int k) { ZORV_LOG_INFO(root.getZORVLogger("Child." + std::to_string(k))) << "child " << k; });
}
