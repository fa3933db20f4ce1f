// A stream of ioctls with arbitrary command numbers, user addresses (valid,
// unmapped, read-only, write-only, straddling the end of a mapping, NULL)
// and scripted driver results, on a bound and an unbound chip. Properties:
// no crash; no mutex held afterwards; every result one the device file may
// give; the program's memory changes only on success, and then only in the
// 4 or 8 bytes the command copies.
#include <sys/ioctl.h>

#include <linux/fiemap.h>
#include <linux/fs.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <bcdb_host.h>
#include <elog_host.h>
#include <rtc/rtc.h>
#include <rtc/rtc_ioctl.h>
#include <rtc/rtc_result.h>
#include <rtc_host.h>

namespace
{

void Check(bool ok)
{
	if (!ok)
		std::abort();
}

/* What the driver answers next, set by the input. */
struct Script {
	int result;
	uint32_t word;
	bool bad_record;
	bool writes_word;
} g_script;

int Answer(rtc_desc *)
{
	return g_script.result;
}
int Word(rtc_desc *, uint32_t *w)
{
	if (g_script.writes_word)
		*w = g_script.word;
	return g_script.result;
}
int GetTime(rtc_desc *, rtc_time_info *bcd)
{
	const uint8_t good[8] = {0x10, 0x20, 0x30, 0x12, 0x05, 0x01, 0x03, 0x24};
	std::memcpy(bcd, good, sizeof good);
	if (g_script.bad_record)
		bcd->min = 0x5A;
	return g_script.result;
}
int SetTime(rtc_desc *, const rtc_time_info *)
{
	return g_script.result;
}
int Lifecycle(rtc_desc *)
{
	return 0;
}

const rtc_drv_ops kOps = {Lifecycle, SetTime, GetTime, Word, Word, Answer, nullptr, nullptr, Lifecycle, Word};
rtc_driver g_drv = {{}, "fuzzdrv", &kOps};
rtc_chip_cfg g_board[] = {
	{"f0", "fuzzdrv", "i2c-0", 0, {}},
	{"f1", "nodriver", "i2c-1", 1, {}},
	{nullptr, nullptr, nullptr, 0, {}},
};
int g_fd[2];

/* The program's memory: a guarded 32-byte area with the buffer in the middle. */
alignas(16) unsigned char g_area[32];

const unsigned int kCommands[] = {RTC_IOCTL_SET_TIME,	     RTC_IOCTL_GET_TIME,   RTC_IOCTL_GET_BATTERYALARM,
				  RTC_IOCTL_GET_TEMPERATURE, RTC_IOCTL_CLEAR_HALT, RTC_IOCTL_GET_CAPABILITY};

bool IsGenericCommand(unsigned int cmd)
{
	const unsigned int kGeneric[] = {FIOCLEX,  FIONCLEX, FIONBIO,  FIOASYNC,     FIOQSIZE,
					 FIFREEZE, FITHAW,   FIGETBSZ, FS_IOC_FIEMAP};
	for (unsigned int g : kGeneric)
		if (cmd == g)
			return true;
	return false;
}

/* Bytes a successful command writes to the program. */
size_t Written(unsigned int cmd)
{
	switch (cmd) {
	case RTC_IOCTL_GET_TIME:
		return 8;
	case RTC_IOCTL_GET_BATTERYALARM:
	case RTC_IOCTL_GET_TEMPERATURE:
	case RTC_IOCTL_GET_CAPABILITY:
		return 4;
	default:
		return 0;
	}
}

bool Allowed(long r)
{
	const long kAllowed[] = {
		0, -19, -14, -1, -5, 3, rtc_code(RTC_OP_IOCTL, 0), rtc_code(RTC_OP_IOCTL, 1)};
	for (long a : kAllowed)
		if (r == a)
			return true;
	return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	bcdb_host_set_table(g_board);
	Check(rtc_module_init() == 0);
	Check(rtc_driver_register(&g_drv) == 0);
	g_fd[0] = rtc_host_open("/dev/f0");
	g_fd[1] = rtc_host_open("/dev/f1");
	Check(g_fd[0] >= 0 && g_fd[1] >= 0);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	elog_host_clear();
	rtc_desc *desc = rtc_chip_find_by_name("f0");
	Check(desc != nullptr);
	for (size_t at = 0; at + 8 <= size; at += 8) {
		const uint8_t *op = data + at;
		unsigned int cmd;
		if (op[0] < 0xC0) {
			cmd = kCommands[op[0] % 6];
		} else {
			std::memcpy(&cmd, op + 4, sizeof cmd);
			// The kernel answers these for every file; the driver never sees them.
			if (IsGenericCommand(cmd))
				continue;
		}
		static const int kResults[] = {0, 0, 0, -5, 3, 0};
		g_script.result = kResults[op[2] % 6];
		g_script.bad_record = (op[2] % 6) == 5;
		g_script.writes_word = (op[2] & 0x80) == 0;
		g_script.word = 0x01020304u * op[3];

		// Fill the area with a pattern, a valid record where a set-time reads.
		std::memset(g_area, 0xA5, sizeof g_area);
		unsigned char *buf = g_area + 8;
		const uint8_t record[8] = {10, 20, 30, 12, 5, 1, 3, 24};
		if (op[3] & 1)
			std::memcpy(buf, record, sizeof record);
		rtc_host_user_unmap_all();
		const uint8_t kind = op[1] % 7;
		// The area's user address; buf is 8 bytes into it.
		unsigned long area = 0;
		switch (kind) {
		case 0:
			area = rtc_host_user_map(g_area, sizeof g_area,
						 RTC_HOST_USER_READ | RTC_HOST_USER_WRITE);
			break;
		case 1: /* user addresses without access */
			area = rtc_host_user_map(g_area, sizeof g_area, 0);
			break;
		case 2:
			area = rtc_host_user_map(g_area, sizeof g_area, RTC_HOST_USER_READ);
			break;
		case 3:
			area = rtc_host_user_map(g_area, sizeof g_area, RTC_HOST_USER_WRITE);
			break;
		case 4: /* the mapping ends inside the buffer */
			area = rtc_host_user_map(g_area, 8 + 1 + op[3] % 7,
						 RTC_HOST_USER_READ | RTC_HOST_USER_WRITE);
			break;
		default:
			break;
		}
		const unsigned long user_buf = area + 8;
		unsigned long arg = user_buf;
		if (kind == 5)
			arg = 0;
		else if (kind == 6)
			arg = ~0ul - (op[3] % 8); /* the top of the address space */
		unsigned char before[sizeof g_area];
		std::memcpy(before, g_area, sizeof g_area);

		const int chip = (op[1] & 0x80) ? 1 : 0;
		const long r = rtc_host_ioctl(g_fd[chip], cmd, arg);
		Check(Allowed(r));
		Check(!rtc_host_mutex_is_held(&desc->rtc_mutex));
		if (chip == 1)
			Check(r == -19);

		// Outside the bytes a command copies, nothing changes; inside, only a
		// success writes, except that a copy stopping at the end of a mapping
		// has written the mapped part, as a real copy to user memory does.
		const size_t n = r == 0 ? Written(cmd) : 8;
		for (size_t i = 0; i < sizeof g_area; ++i) {
			const bool in_copy = arg == user_buf && i >= 8 && i < 8 + n;
			if (!in_copy)
				Check(g_area[i] == before[i]);
			else if (r != 0 && kind != 4)
				Check(g_area[i] == before[i]);
		}
	}
	return 0;
}
