// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtcctl's output forms, shared by the command line (usage, help) and the
 * commands: one JSON object per outcome, and a stream whose failure is told once.
 */
#ifndef RTC_TOOLS_RTCCTL_OUTPUT_H
#define RTC_TOOLS_RTCCTL_OUTPUT_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace rtcctl
{

/* A JSON string of any bytes: each byte that is not part of well-formed UTF-8 becomes U+FFFD. */
std::string Quote(const std::string &s);

/* One flat JSON object, keys in the order written. */
class JsonObject
{
      public:
	JsonObject &Str(const char *key, const std::string &v) { return Raw(key, Quote(v)); }
	JsonObject &Num(const char *key, long long v) { return Raw(key, std::to_string(v)); }
	JsonObject &Bool(const char *key, bool v) { return Raw(key, v ? "true" : "false"); }
	JsonObject &Raw(const char *key, const std::string &json)
	{
		text_ += (text_.size() > 1 ? "," : "") + Quote(key) + ":" + json;
		return *this;
	}
	std::string Text() const { return text_ + "}"; }

      private:
	std::string text_ = "{";
};

/* 0x0000abcd */
std::string Hex32(uint32_t v);
/* v with its sign always, and no -0.00: a value that rounds to nought has no sign. */
std::string Signed(double v, int decimals);
/* The same as a JSON number, which has no '+'. */
std::string JsonDecimal(double v, int decimals);
/* A framework listing as JSON: its entries, each the key:value lines under index:(N). */
std::string ListingJson(const std::string &text);

/* vfprintf, noting the errno of the first failure. */
void Put(FILE *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* Whatever was put is written out: 0, or the errno of the first write that failed. */
int FlushOutput(FILE *out);
/* Standard output, once flushed, took everything; else a message (once a run) and false. */
bool OutputWritten(FILE *out, FILE *err);
/* A new run: no failed write noted, none told. */
void ResetOutput();
/* Whether this run told of a failed write. */
bool OutputTold();

} // namespace rtcctl

#endif // RTC_TOOLS_RTCCTL_OUTPUT_H
