/* Preloaded into 32-bit Wine run by QEMU's user-mode emulator (tools/wine32.sh); mends three
 * things QEMU 7.2 does differently from the kernel, each of which breaks Wine:
 *
 *  1. Signal contexts carry trap number -1. Wine reads the fault kind from it, so every access
 *     violation became an illegal instruction. The handlers Wine installs for the fault signals
 *     are wrapped, and the wrapper fills in the x86 trap number from the signal and si_code.
 *  2. The TLS descriptors of set_thread_area live in one table for all threads of a process:
 *     reloading %fs in one thread gives the base another thread set last. Wine reloads %fs and
 *     %gs at every switch between Windows and Unix code. Refusing a fresh descriptor to Wine
 *     (set_thread_area with entry -1 through syscall(), which only Wine uses) makes it give each
 *     thread's TEB an LDT entry of its own instead.
 *  3. glibc's %gs is such a shared descriptor too: each thread's %gs moves to an LDT entry of its
 *     own below 512 (Wine keeps its entries at 512 and above when %gs is in the LDT).
 *
 * Built with gcc -m32; the 64-bit build of the same name is empty, so that LD_PRELOAD with $LIB
 * loads it into the 32-bit programs only. Nothing here may use %gs-relative data (TLS, errno,
 * stack protector) before %gs is known to be glibc's: the signal wrapper runs on whatever
 * segment the faulting code had. */
#define _GNU_SOURCE
#ifdef __i386__
#include <asm/ldt.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>

typedef void (*InfoHandler)(int, siginfo_t *, void *);
typedef int (*SigactionFn)(int, const struct sigaction *, struct sigaction *);
typedef long (*SyscallFn)(long, ...);
typedef int (*PthreadCreateFn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

enum { kTrapDivide = 0, kTrapSingleStep = 1, kTrapBreakpoint = 3, kTrapOverflow = 4, kTrapIllegal = 6,
       kTrapProtection = 13, kTrapPage = 14, kTrapFloat = 16, kTrapAlignment = 17 };
/* glibc's entries sit below Wine's; Wine starts at 512 once %gs is an LDT selector. */
enum { kFirstLdtEntry = 1, kWineFirstLdtEntry = 512 };

static InfoHandler wineHandlers[NSIG];
static SigactionFn realSigaction;
static SyscallFn realSyscall;
static PthreadCreateFn realPthreadCreate;
static unsigned short gdtTlsSelector;
static int nextLdtEntry = kFirstLdtEntry;
static pthread_mutex_t cloneLock = PTHREAD_MUTEX_INITIALIZER;

static int IsFaultSignal(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

/* What the kernel would have put into the trap number for this signal. */
static int TrapNumber(int sig, const siginfo_t *info) {
    switch (sig) {
        case SIGSEGV: return info->si_code == SI_KERNEL ? kTrapProtection : kTrapPage;
        case SIGBUS: return info->si_code == BUS_ADRALN ? kTrapAlignment : kTrapProtection;
        case SIGILL: return kTrapIllegal;
        case SIGFPE:
            if (info->si_code == FPE_INTDIV) return kTrapDivide;
            if (info->si_code == FPE_INTOVF) return kTrapOverflow;
            return kTrapFloat;
        default: return info->si_code == TRAP_TRACE ? kTrapSingleStep : kTrapBreakpoint;
    }
}

static void FillTrapNumber(int sig, siginfo_t *info, void *context) {
    ucontext_t *uc = context;
    if ((int)uc->uc_mcontext.gregs[REG_TRAPNO] == -1) uc->uc_mcontext.gregs[REG_TRAPNO] = TrapNumber(sig, info);
    wineHandlers[sig](sig, info, context);
}

int sigaction(int sig, const struct sigaction *act, struct sigaction *old) {
    if (!IsFaultSignal(sig)) return realSigaction(sig, act, old);
    InfoHandler previous = wineHandlers[sig];
    struct sigaction wrapped;
    int result;
    if (act && (act->sa_flags & SA_SIGINFO) && act->sa_sigaction != FillTrapNumber) {
        /* The table first: a signal arriving in between finds its handler. */
        wineHandlers[sig] = act->sa_sigaction;
        wrapped = *act;
        wrapped.sa_sigaction = FillTrapNumber;
        result = realSigaction(sig, &wrapped, old);
        if (result != 0) wineHandlers[sig] = previous;
    } else {
        result = realSigaction(sig, act, old);
    }
    if (result == 0 && old && (old->sa_flags & SA_SIGINFO) && old->sa_sigaction == FillTrapNumber)
        old->sa_sigaction = previous;
    return result;
}

long syscall(long number, ...) {
    long a[6];
    va_list args;
    va_start(args, number);
    for (int i = 0; i < 6; i++) a[i] = va_arg(args, long);
    va_end(args);
    if (number == SYS_set_thread_area) {
        const struct user_desc *desc = (const struct user_desc *)a[0];
        if (desc && desc->entry_number == (unsigned)-1) {
            errno = ENOSYS;
            return -1;
        }
    }
    return realSyscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

static unsigned ThreadPointer(void) {
    unsigned tp;
    __asm__ volatile("movl %%gs:0, %0" : "=r"(tp));
    return tp;
}
static unsigned short GetGs(void) {
    unsigned short sel;
    __asm__ volatile("movw %%gs, %0" : "=r"(sel));
    return sel;
}
static void SetGs(unsigned short sel) { __asm__ volatile("movw %0, %%gs" : : "r"(sel)); }

static struct user_desc TlsDescriptor(unsigned entry, unsigned base) {
    struct user_desc desc = {0};
    desc.entry_number = entry;
    desc.base_addr = base;
    desc.limit = 0xfffff;
    desc.seg_32bit = 1;
    desc.limit_in_pages = 1;
    desc.useable = 1;
    return desc;
}

/* The calling thread's %gs, still a fresh GDT selector with its own base cached, moves to an
 * LDT entry of its own. Past the last entry the thread stays on the shared one. */
static void MoveTlsToLdt(void) {
    int entry = __atomic_fetch_add(&nextLdtEntry, 1, __ATOMIC_RELAXED);
    if (entry >= kWineFirstLdtEntry) return;
    struct user_desc desc = TlsDescriptor(entry, ThreadPointer());
    if (realSyscall(SYS_modify_ldt, 0x11, &desc, sizeof desc) == 0) SetGs((unsigned short)((entry << 3) | 7));
}

struct ThreadStart {
    void *(*routine)(void *);
    void *arg;
};

static void *StartOnLdt(void *p) {
    struct ThreadStart start = *(struct ThreadStart *)p;
    free(p);
    MoveTlsToLdt();
    return start.routine(start.arg);
}

/* glibc gives a new thread the descriptor number of the creator's %gs and the child loads that
 * selector: the creator lends its GDT selector back, with its own base, for the clone. */
int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *arg) {
    struct ThreadStart *start = malloc(sizeof *start);
    if (!start) return EAGAIN;
    start->routine = routine;
    start->arg = arg;
    pthread_mutex_lock(&cloneLock);
    unsigned short own = GetGs();
    struct user_desc desc = TlsDescriptor(gdtTlsSelector >> 3, ThreadPointer());
    realSyscall(SYS_set_thread_area, &desc);
    SetGs(gdtTlsSelector);
    int result = realPthreadCreate(thread, attr, StartOnLdt, start);
    SetGs(own);
    pthread_mutex_unlock(&cloneLock);
    if (result != 0) free(start);
    return result;
}

__attribute__((constructor)) static void Init(void) {
    realSigaction = (SigactionFn)dlsym(RTLD_NEXT, "sigaction");
    realSyscall = (SyscallFn)dlsym(RTLD_NEXT, "syscall");
    realPthreadCreate = (PthreadCreateFn)dlsym(RTLD_NEXT, "pthread_create");
    gdtTlsSelector = GetGs();
    /* Wine's preloader points %fs at its GDT descriptor too; Wine would keep using that for
     * every thread's TEB. With %fs cleared, Wine asks for a fresh descriptor and, refused,
     * takes LDT entries. */
    __asm__ volatile("movw %0, %%fs" : : "r"((unsigned short)0));
    MoveTlsToLdt();
}
#else
/* The 64-bit build is empty: native programs started from a 32-bit Wine process inherit the
 * same LD_PRELOAD. */
typedef int EmptyOnThisArchitecture;
#endif
