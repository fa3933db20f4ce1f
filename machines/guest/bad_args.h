// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The arguments a hostile caller passes to an ioctl, for the guest
 * programs that try them (rtc_stress, rtc_hostile): a good buffer, NULL,
 * an unmapped page, a read-only page, a buffer running into an unmapped
 * page, an unaligned buffer and a kernel address.
 */
#ifndef RTC_VM_BAD_ARGS_H
#define RTC_VM_BAD_ARGS_H

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

struct arena {
	unsigned char *rw;   /* a read-write page */
	unsigned char *ro;   /* a read-only page */
	unsigned char *edge; /* the last 4 bytes of a page followed by an unmapped one */
	unsigned char *gone; /* an unmapped page */
};

/* Maps the pages: 0, or -1 with errno. */
static inline int make_arena(struct arena *a)
{
	long page = sysconf(_SC_PAGESIZE);
	unsigned char *m = mmap(NULL, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

	if (m == MAP_FAILED)
		return -1;
	a->rw = m;
	a->ro = m + page;
	a->edge = m + 3 * page - 4;
	a->gone = m + 3 * page;
	memset(m, 0x5A, 3 * page);
	return mprotect(a->ro, page, PROT_READ) == 0 && munmap(a->gone, page) == 0 ? 0 : -1;
}

/* One of the arguments, chosen by r; the good buffer twice as often as each other. */
static inline unsigned long pick_arg(const struct arena *a, uint32_t r)
{
	switch (r % 8) {
	case 0:
	case 1:
		return (unsigned long)a->rw;
	case 2:
		return 0;
	case 3:
		return (unsigned long)a->gone;
	case 4:
		return (unsigned long)a->ro;
	case 5:
		return (unsigned long)a->edge;
	case 6:
		return (unsigned long)a->rw + 1; /* unaligned */
	default:
		/* An address in the kernel's half (or top) of the address space. */
		return sizeof(long) == 8 ? 0xffffffff81000000ul : 0x80001000ul;
	}
}

#endif /* RTC_VM_BAD_ARGS_H */
