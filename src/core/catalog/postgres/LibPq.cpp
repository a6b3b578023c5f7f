#include "catalog/postgres/LibPq.h"

#include <dlfcn.h>

namespace velorin {
namespace {

Error LoadFailure(const char* name)
{
    const char* why = dlerror();
    const QString reason = why ? QString::fromLocal8Bit(why) : QStringLiteral("unknown error");
    Error error{QStringLiteral("PostgreSQL's client library (%1) could not be loaded: %2")
                    .arg(QString::fromLocal8Bit(name), reason)};
    error.reason = reason;
    return error;
}

}  // namespace

Result<LibPqFunctions> LoadLibPq(const char* name)
{
    // RTLD_LOCAL: libpq's symbols serve only these pointers, never another library's lookups.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return LoadFailure(name);
    LibPqFunctions functions;
    dlerror();  // so that a failure below reports its own error, not an older one
    bool bound = true;
    // A library of that name that lacks one of the functions (a stranger, or a libpq too old)
    // is refused whole, so that no call later goes through a null pointer.
#define VELORIN_LIBPQ_BIND(symbol)                                                       \
    if (bound) {                                                                         \
        void* address = dlsym(library, #symbol);                                         \
        functions.symbol = reinterpret_cast<decltype(functions.symbol)>(address);        \
        bound = address != nullptr;                                                      \
    }
    VELORIN_LIBPQ_FUNCTIONS(VELORIN_LIBPQ_BIND)
#undef VELORIN_LIBPQ_BIND
    if (!bound) {
        Error error = LoadFailure(name);
        dlclose(library);
        return error;
    }
    return functions;
}

const Result<LibPqFunctions>& LoadedLibPq()
{
    static const Result<LibPqFunctions> loaded = LoadLibPq(kLibPqName);
    return loaded;
}

}  // namespace velorin
