// Code that a real-time host runs on its audio thread: no allocation, no lock,
// no system call at all (a log line is one). RunsInRealTime(body) runs body
// in a forked child under a seccomp filter that kills it on any system call
// but exit, with malloc, free and the mutexes counted, so a single slip fails.
// This header replaces malloc, free and pthread_mutex_lock for the whole
// program: include it in one source file of a single-threaded test program.
#pragma once

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>

namespace orvo::test::realtime {
// Counted only while `counting` is set; the child sets it around the body.
inline volatile bool counting = false;
inline int forbidden = 0;
}  // namespace orvo::test::realtime

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
  if (orvo::test::realtime::counting) ++orvo::test::realtime::forbidden;
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  if (orvo::test::realtime::counting) ++orvo::test::realtime::forbidden;
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  if (orvo::test::realtime::counting) ++orvo::test::realtime::forbidden;
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (orvo::test::realtime::counting && p != nullptr) ++orvo::test::realtime::forbidden;
  __libc_free(p);
}
int pthread_mutex_lock(pthread_mutex_t*) {
  if (orvo::test::realtime::counting) ++orvo::test::realtime::forbidden;
  return 0;  // the program is single-threaded
}
int pthread_mutex_unlock(pthread_mutex_t*) { return 0; }
}

namespace orvo::test {

// Runs body() (which returns whether what it produced was good: finite
// output, calls that succeeded) in the guarded child; fails on a system
// call, an allocation, a free or a lock in it, or on a bad result.
template <typename Body>
::testing::AssertionResult RunsInRealTime(Body body) {
  const pid_t child = fork();
  if (child < 0) return ::testing::AssertionFailure() << "fork failed";
  if (child == 0) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(100);
    }
    realtime::counting = true;
    const bool good = body();
    realtime::counting = false;
    syscall(SYS_exit_group, realtime::forbidden > 0 ? 1 : good ? 0 : 2);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid failed";
  if (WIFSIGNALED(status)) {
    return ::testing::AssertionFailure() << "a system call was made (killed by signal " << WTERMSIG(status)
                                         << ")";
  }
  if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "the child did not exit";
  switch (WEXITSTATUS(status)) {
    case 0: return ::testing::AssertionSuccess();
    case 1: return ::testing::AssertionFailure() << "allocated, freed or locked";
    case 2: return ::testing::AssertionFailure() << "bad result (output not finite, or a call failed)";
    case 100: return ::testing::AssertionFailure() << "seccomp is not available";
    default: return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS(status);
  }
}

}  // namespace orvo::test
