// A program outside the tree, built against an installed framework.
#include <log4qt/level.h>

#include <cstdio>

int main()
{
    const Log4Qt::Level level = Log4Qt::Level::fromString(QStringLiteral("WARN"));
    if (level.toInt() != Log4Qt::Level::WARN_INT)
        return 1;
    std::printf("consumer ok\n");
    return 0;
}
