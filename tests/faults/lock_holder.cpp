// Another program writing to the catalogue: takes the write lock, writes a row it never commits,
// says "locked" on standard output and holds on until its standard input closes.
//   faults_lock_holder CATALOGUE

#include <sqlite3.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    if (sqlite3_exec(db,
                     "BEGIN IMMEDIATE;"
                     "INSERT INTO discs (label) VALUES ('HELD');",
                     nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "cannot lock %s: %s\n", argv[1], error ? error : "?");
        sqlite3_free(error);
        sqlite3_close(db);
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}
