#pragma once
// libpq, opened at the first connection rather than bound when a program starts: it pulls in
// a dozen libraries (TLS, Kerberos, LDAP, SASL) that every user of a catalogue file would
// otherwise load for nothing. The functions are called through a table of pointers; defining
// functions of libpq's own names here would interpose on the library's calls to itself.

#include "base/Result.h"

#include <libpq-fe.h>

namespace velorin {

// Every libpq function Velorin calls. The member and the symbol it is bound to have one name.
#define VELORIN_LIBPQ_FUNCTIONS(X)                                                                   \
    X(PQbackendPID) X(PQclear) X(PQcmdTuples) X(PQconnectdbParams) X(PQconsumeInput)                 \
    X(PQerrorMessage) X(PQexec) X(PQexecParams) X(PQfinish) X(PQfreemem) X(PQgetResult)              \
    X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQnotifies) X(PQntuples) X(PQputCopyData)          \
    X(PQputCopyEnd) X(PQresultErrorField) X(PQresultStatus) X(PQsetNoticeProcessor) X(PQstatus)      \
    X(PQtransactionStatus)

struct LibPqFunctions {
#define VELORIN_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
    VELORIN_LIBPQ_FUNCTIONS(VELORIN_LIBPQ_MEMBER)
#undef VELORIN_LIBPQ_MEMBER
};

// The soname of the client library the store loads.
inline constexpr const char* kLibPqName = "libpq.so.5";

// Opens the library `name` and binds every function. The library stays loaded for the life of
// the process. The failure says which library and the loader's own words.
Result<LibPqFunctions> LoadLibPq(const char* name);

// kLibPqName, loaded by the first caller of any thread and then kept; the failure too, so
// that every later connection gives the same one.
const Result<LibPqFunctions>& LoadedLibPq();

// The functions of the loaded library: only once LoadedLibPq() succeeded, which opening a
// connection checks, so every use after that (a result, a transaction) may call it.
inline const LibPqFunctions& LibPq()
{
    return *LoadedLibPq();
}

}  // namespace velorin
