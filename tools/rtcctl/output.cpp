// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * How rtcctl tells what it found: the stream it writes (a failed write is
 * noted once, with its errno), JSON objects, numbers, listings and result codes.
 */
#include "output.h"

#include "rtcctl.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <vector>

#include <rtc/rtc_result.h>

#include "rtcctl_dev.h"

namespace rtcctl
{
namespace
{

/* Length of the well-formed UTF-8 sequence at s[at], or 0 (overlong, surrogate, past U+10FFFF, cut short). */
size_t Utf8Length(const std::string &s, size_t at)
{
	const auto byte = [&](size_t i) {
		return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u;
	};
	const unsigned c = byte(0);
	const auto tail = [&](size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
	if (c < 0x80)
		return 1;
	if (c >= 0xC2 && c <= 0xDF)
		return tail(1) ? 2 : 0;
	if (c >= 0xE0 && c <= 0xEF) {
		const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
		return byte(1) >= lo && byte(1) <= hi && tail(2) ? 3 : 0;
	}
	if (c >= 0xF0 && c <= 0xF4) {
		const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
		return byte(1) >= lo && byte(1) <= hi && tail(2) && tail(3) ? 4 : 0;
	}
	return 0;
}

/*
 * The errno of the first write to standard output that failed in this run,
 * taken when it failed: by the time the stream is checked again, errno says
 * something else (a sleep's EINTR). Told is set once it has been reported.
 */
struct OutputState {
	int err = 0;
	bool told = false;
};
OutputState g_output;

/* A number as the framework prints one (%d), and so a JSON number as it stands: no 007, no -0. */
bool Int32Text(const std::string &v)
{
	const size_t digits = v.rfind('-', 0) == 0 ? 1 : 0;
	if (v.size() == digits || v.size() > digits + 10 ||
	    v.find_first_not_of("0123456789", digits) != std::string::npos ||
	    (v[digits] == '0' && v.size() > digits + 1) || v == "-0")
		return false;
	const long long n = std::stoll(v);
	return n >= INT32_MIN && n <= INT32_MAX;
}

} // namespace

/* A JSON string of any bytes: each byte that is not part of well-formed UTF-8 becomes U+FFFD. */
std::string Quote(const std::string &s)
{
	std::string out = "\"";
	for (size_t at = 0; at < s.size();) {
		const unsigned char c = static_cast<unsigned char>(s[at]);
		if (c >= 0x80) {
			const size_t n = Utf8Length(s, at);
			out += n == 0 ? std::string("\\ufffd") : s.substr(at, n);
			at += n == 0 ? 1 : n;
			continue;
		}
		++at;
		switch (c) {
		case '"':
			out += "\\\"";
			break;
		case '\\':
			out += "\\\\";
			break;
		case '\n':
			out += "\\n";
			break;
		case '\r':
			out += "\\r";
			break;
		case '\t':
			out += "\\t";
			break;
		default:
			if (c < 0x20) {
				char buf[8];
				std::snprintf(buf, sizeof buf, "\\u%04x", c);
				out += buf;
			} else {
				out += static_cast<char>(c);
			}
		}
	}
	return out + "\"";
}

std::string Hex32(uint32_t v)
{
	char buf[16];
	std::snprintf(buf, sizeof buf, "0x%08x", v);
	return buf;
}

std::string Signed(double v, int decimals)
{
	char buf[48];
	std::snprintf(buf, sizeof buf, "%+.*f", decimals, v);
	/* No -0.00: a value that rounds to nought has no sign. */
	if (buf[0] == '-' && std::strspn(buf + 1, "0.") == std::strlen(buf + 1))
		buf[0] = '+';
	return buf;
}

std::string JsonDecimal(double v, int decimals)
{
	const std::string s = Signed(v, decimals);
	return s[0] == '+' ? s.substr(1) : s;
}

/* A listing as JSON: its entries, each the key:value lines under index:(N). */
std::string ListingJson(const std::string &text)
{
	std::vector<std::string> entries;
	std::string cur;
	size_t at = 0;
	while (at <= text.size()) {
		size_t nl = text.find('\n', at);
		std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
		at = nl == std::string::npos ? text.size() + 1 : nl + 1;
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		if (line.rfind("index:(", 0) == 0) {
			if (!cur.empty())
				entries.push_back(cur + "}");
			const std::string index = line.substr(7, line.find(')', 7) - 7);
			cur = "{\"index\":" + (Int32Text(index) ? index : Quote(index));
			continue;
		}
		size_t colon = line.find(':');
		if (cur.empty() || line.rfind("  ", 0) != 0 || colon == std::string::npos)
			continue;
		const std::string key = line.substr(2, colon - 2), value = line.substr(colon + 1);
		cur += "," + Quote(key) + ":" +
		       (key == "bus_type" && Int32Text(value) ? value : Quote(value));
	}
	if (!cur.empty())
		entries.push_back(cur + "}");
	std::string out = "[";
	for (size_t i = 0; i < entries.size(); ++i)
		out += (i ? "," : "") + entries[i];
	return out + "]";
}

/* vfprintf, noting the errno of the first failure. */
void Put(FILE *out, const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	const int n = std::vfprintf(out, format, ap);
	va_end(ap);
	if ((n < 0 || std::ferror(out)) && g_output.err == 0)
		g_output.err = errno != 0 ? errno : EIO;
}

/* Whatever was put is written out: 0, or the errno of the first write that failed. */
int FlushOutput(FILE *out)
{
	if (std::fflush(out) != 0 && g_output.err == 0)
		g_output.err = errno != 0 ? errno : EIO;
	if (std::ferror(out) && g_output.err == 0)
		g_output.err = EIO;
	return g_output.err;
}

/* Standard output, once flushed, took everything; else a message (once a run) and false. */
bool OutputWritten(FILE *out, FILE *err)
{
	const int e = FlushOutput(out);
	if (e == 0)
		return true;
	if (!g_output.told)
		std::fprintf(err, "rtcctl: cannot write the output: %s\n", std::strerror(e));
	g_output.told = true;
	return false;
}

void ResetOutput()
{
	g_output = OutputState{};
}

bool OutputTold()
{
	return g_output.told;
}

std::string CodeMeaning(long code, int op)
{
	int code_op = 0, step = 0, low = 0;
	if (rtc_code_split(code, &code_op, &step, &low) == 0)
		return "";
	const char *what = rtc_op_text(code_op == RTC_OP_IOCTL && op >= 0 ? op : code_op);
	const char *why = rtc_step_text(code_op, step);
	std::string text = what != nullptr ? what : "operation " + std::to_string(code_op);
	text += ", ";
	text += why != nullptr ? why : "step " + std::to_string(step);
	if (low != 0) {
		const int e = 256 - low; /* the low byte of the call's negative errno */
		text += " (errno " + std::to_string(e) + ", " + std::strerror(e) + ")";
	}
	return text;
}

std::string ResultText(long result)
{
	if (result >= -kMaxErrno && result <= -1)
		return std::string(std::strerror(static_cast<int>(-result))) + " (errno " +
		       std::to_string(-result) + ")";
	char hex[16];
	std::snprintf(hex, sizeof hex, "0x%08x", static_cast<uint32_t>(result));
	const std::string meaning = CodeMeaning(result, -1);
	return std::string("code ") + hex + " (" + std::to_string(result) + ")" +
	       (meaning.empty() ? "" : ": " + meaning);
}

} // namespace rtcctl
