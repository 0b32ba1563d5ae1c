#include "resources/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a global function; it must be used outside any namespace.
static void init_icon_resources()
{
    Q_INIT_RESOURCE(icons);
}

namespace Noxa {

void init_resources()
{
    static const bool once = (init_icon_resources(), true);
    (void)once;
}

} // namespace Noxa
