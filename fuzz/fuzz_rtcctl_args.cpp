// rtcctl's command line with --json, on real files: arguments drawn from
// its words, times and raw bytes, paths from a fixed set (a character
// device that is no clock, a FIFO, a directory, a plain file, nothing) and
// a listing made of the input's bytes. Properties: no crash and no hang;
// every line of the output is one JSON object by a strict parser, there is
// at least one, and the last one's "ok" is the exit status; and the output
// is the same wherever on the line --json stands (options come anywhere,
// between set and its time too); "usage" is a boolean, true for bad
// arguments (exit status 2), and help comes under "help".
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include "rtcctl.h"

namespace
{

void Check(bool ok)
{
	if (!ok)
		std::abort();
}

/* The files the arguments may name, made once: nothing else on the machine is ever opened. */
struct Files {
	std::string root, fifo, dir, plain, sys, sys_fifo;
	Files()
	{
		char tmpl[] = "/tmp/rtc_fuzz_rtcctl_XXXXXX";
		Check(mkdtemp(tmpl) != nullptr);
		root = tmpl;
		fifo = root + "/fifo";
		dir = root + "/dir";
		plain = root + "/plain";
		sys = root + "/sys";
		sys_fifo = root + "/sysfifo";
		Check(mkfifo(fifo.c_str(), 0600) == 0 && mkdir(dir.c_str(), 0700) == 0);
		Check(mkdir(sys.c_str(), 0700) == 0 && mkdir(sys_fifo.c_str(), 0700) == 0);
		Check(mkfifo((sys_fifo + "/rtc_chip_list").c_str(), 0600) == 0);
		Write(plain, "not a clock\n");
		Write(sys + "/rtc_drv_list", "\nrtc drv list:\nindex:(0)\n  drv_name:hclk\n");
		Write(sys_fifo + "/rtc_drv_list", "\n");
		setenv("RTCCTL_DEVICE", "/dev/null", 1);
	}
	~Files()
	{
		for (const std::string &f : {sys_fifo + "/rtc_chip_list", sys_fifo + "/rtc_drv_list",
					     sys + "/rtc_chip_list", sys + "/rtc_drv_list", fifo, plain})
			(void)unlink(f.c_str());
		for (const std::string &d : {sys_fifo, sys, dir, root})
			(void)rmdir(d.c_str());
	}
	static void Write(const std::string &path, const std::string &text)
	{
		FILE *f = std::fopen(path.c_str(), "wb");
		Check(f != nullptr);
		std::fwrite(text.data(), 1, text.size(), f);
		std::fclose(f);
	}
	std::string Device(uint8_t b) const
	{
		const std::string kinds[] = {"/dev/null", fifo, dir, plain, root + "/missing"};
		return kinds[b % 5];
	}
	std::string Sysfs(uint8_t b) const
	{
		const std::string kinds[] = {sys, sys_fifo, root + "/missing", dir};
		return kinds[b % 4];
	}
};

const char *const kWords[] = {"show",
			      "set",
			      "now",
			      "alarm",
			      "temp",
			      "caps",
			      "clear-halt",
			      "list",
			      "--json",
			      "-j",
			      "--device",
			      "-d",
			      "--sysfs",
			      "--help",
			      "-h",
			      "frob",
			      "2024-03-01T12:34:56.78",
			      "2023-02-30T00:00:00",
			      "2099-12-31T23:59:59Z",
			      "",
			      "fromsys",
			      "tosys",
			      "compare",
			      "watch",
			      "--for",
			      "--count",
			      "--force",
			      "--version"};

/* The values of --for and --count: none reaches a clock, whatever it is (the files are no clocks). */
const char *const kCounts[] = {"1", "0", "3", "x", "-1", "86401", ""};

struct Reader {
	const uint8_t *data;
	size_t size, at = 0;
	bool More() const { return at < size; }
	uint8_t Byte() { return at < size ? data[at++] : 0; }
};

/* Runs rtcctl::Main on args; its standard output and exit status. */
int Run(const std::vector<std::string> &args, std::string *out)
{
	std::vector<std::string> owned = {"rtcctl"};
	owned.insert(owned.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &a : owned)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	char *buf = nullptr;
	size_t len = 0;
	FILE *o = open_memstream(&buf, &len);
	FILE *e = std::fopen("/dev/null", "w");
	Check(o != nullptr && e != nullptr);
	const int status = rtcctl::Main(static_cast<int>(owned.size()), argv.data(), o, e);
	std::fclose(o);
	std::fclose(e);
	out->assign(buf, len);
	std::free(buf);
	return status;
}

bool TakesValue(const std::string &a)
{
	return a == "--device" || a == "-d" || a == "--sysfs" || a == "--for" || a == "--count";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const Files files;
	Reader in{data, size};
	// The listing: up to 255 bytes of the input.
	const size_t listing_len = in.Byte();
	std::string listing;
	while (listing.size() < listing_len && in.More())
		listing.push_back(static_cast<char>(in.Byte()));
	Files::Write(files.sys + "/rtc_chip_list", listing);

	std::vector<std::string> args;
	while (in.More() && args.size() < 10) {
		const uint8_t b = in.Byte();
		if (!args.empty() && TakesValue(args.back())) {
			const std::string &option = args.back();
			args.push_back(option == "--sysfs" ? files.Sysfs(b)
				       : option == "--for" || option == "--count"
					       ? kCounts[b % (sizeof kCounts / sizeof *kCounts)]
					       : files.Device(b));
		} else if (b < 224) {
			args.push_back(kWords[b % (sizeof kWords / sizeof *kWords)]);
		} else {
			std::string raw;
			for (uint8_t n = b - 224; n > 0 && in.More(); --n)
				raw.push_back(static_cast<char>(in.Byte()));
			// A program's argument ends at its first NUL; judge the word rtcctl will see.
			raw.resize(std::strlen(raw.c_str()));
			// A raw word never names a file: those come from the fixed set alone.
			if (raw.rfind("--device=", 0) == 0 || raw.rfind("--sysfs=", 0) == 0)
				raw = raw.rfind("--device=", 0) == 0 ? "--device=" + files.Device(raw.size())
								     : "--sysfs=" + files.Sysfs(raw.size());
			if (TakesValue(raw))
				raw = "frob";
			args.push_back(raw);
		}
	}
	const uint8_t where = in.Byte();

	std::vector<std::string> first = {"--json"};
	first.insert(first.end(), args.begin(), args.end());
	std::string out;
	const int status = Run(first, &out);
	Check(status == 0 || status == 1 || status == 2);
	Check(!out.empty() && out.back() == '\n');
	size_t at = 0;
	nlohmann::json last;
	while (at < out.size()) {
		const size_t nl = out.find('\n', at);
		last = nlohmann::json::parse(out.substr(at, nl - at), nullptr, false);
		Check(!last.is_discarded() && last.is_object());
		at = nl + 1;
	}
	Check(last.contains("ok") && last["ok"].is_boolean() && last["ok"].get<bool>() == (status == 0));
	Check(!last.contains("usage") || last["usage"].is_boolean());
	Check((status == 2) == (last.value("usage", false) == true));

	// The same line with --json elsewhere, never as the value of an option.
	size_t pos = where % (args.size() + 1);
	if (pos > 0 && TakesValue(args[pos - 1]))
		--pos;
	std::vector<std::string> moved = args;
	moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(pos), where & 0x80 ? "-j" : "--json");
	std::string moved_out;
	Check(Run(moved, &moved_out) == status);
	Check(moved_out == out);
	return 0;
}
