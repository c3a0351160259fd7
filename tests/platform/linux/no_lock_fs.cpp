// A file system without locks, as a home folder on NFS without its lock service or on some FUSE
// and 9p file systems is: everything is passed through to a backing folder, but flock() and
// fcntl() locks fail with ENOLCK.
//
//     no_lock_fs <backing folder> <mount point>
//
// Runs in the foreground, single-threaded, until the mount point is unmounted. Root only (the
// kernel lets only the mounting user in without allow_other).
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

namespace {

const char* backing;

int real(const char* path, char* out) {
    return snprintf(out, PATH_MAX, "%s%s", backing, path) < PATH_MAX ? 0 : -ENAMETOOLONG;
}

#define REAL(path)                \
    char where[PATH_MAX];         \
    if (real(path, where) != 0) { \
        return -ENAMETOOLONG;     \
    }

int result(int rc) {
    return rc < 0 ? -errno : rc;
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info* fi) {
    if (fi != nullptr) {
        return result(fstat(static_cast<int>(fi->fh), st));
    }
    REAL(path);
    return result(lstat(where, st));
}

int fs_mkdir(const char* path, mode_t mode) {
    REAL(path);
    return result(mkdir(where, mode));
}

int fs_unlink(const char* path) {
    REAL(path);
    return result(unlink(where));
}

int fs_rmdir(const char* path) {
    REAL(path);
    return result(rmdir(where));
}

int fs_symlink(const char* target, const char* path) {
    REAL(path);
    return result(symlink(target, where));
}

int fs_readlink(const char* path, char* buffer, size_t size) {
    REAL(path);
    const ssize_t n = readlink(where, buffer, size - 1);
    if (n < 0) {
        return -errno;
    }
    buffer[n] = '\0';
    return 0;
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    if (fi != nullptr) {
        return result(fchmod(static_cast<int>(fi->fh), mode));
    }
    REAL(path);
    return result(chmod(where, mode));
}

int fs_open(const char* path, fuse_file_info* fi) {
    REAL(path);
    const int fd = open(where, fi->flags & ~O_NOFOLLOW);
    if (fd < 0) {
        return -errno;
    }
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* fi) {
    REAL(path);
    const int fd = open(where, fi->flags | O_CREAT, mode);
    if (fd < 0) {
        return -errno;
    }
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return result(static_cast<int>(pread(static_cast<int>(fi->fh), buffer, size, offset)));
}

int fs_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    return result(static_cast<int>(pwrite(static_cast<int>(fi->fh), buffer, size, offset)));
}

int fs_release(const char*, fuse_file_info* fi) {
    close(static_cast<int>(fi->fh));
    return 0;
}

int fs_lock(const char*, fuse_file_info*, int, struct flock*) {
    return -ENOLCK;
}

int fs_flock(const char*, fuse_file_info*, int) {
    return -ENOLCK;
}

fuse_operations makeOperations() {
    fuse_operations operations{};
    operations.getattr = fs_getattr;
    operations.readlink = fs_readlink;
    operations.mkdir = fs_mkdir;
    operations.unlink = fs_unlink;
    operations.rmdir = fs_rmdir;
    operations.symlink = fs_symlink;
    operations.chmod = fs_chmod;
    operations.open = fs_open;
    operations.read = fs_read;
    operations.write = fs_write;
    operations.release = fs_release;
    operations.create = fs_create;
    operations.lock = fs_lock;
    operations.flock = fs_flock;
    return operations;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <backing folder> <mount point>\n", argv[0]);
        return 2;
    }
    backing = argv[1];
    std::string options[] = {argv[0], "-f", "-s", "-o", "fsname=no_lock_fs", argv[2]};
    char* arguments[] = {options[0].data(),
                         options[1].data(),
                         options[2].data(),
                         options[3].data(),
                         options[4].data(),
                         options[5].data(),
                         nullptr};
    const fuse_operations operations = makeOperations();
    return fuse_main(6, arguments, &operations, nullptr);
}
