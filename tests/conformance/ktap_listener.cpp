// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
// The host's test programs report in KTAP too, beside GoogleTest's own
// lines, so that the reader of the test machine's report (machines/ktap)
// judges both runners of the conformance rows the same way: one result
// line per test, "# " lines with a failure's messages, "# SKIP" for a
// skipped test, the plan first. The exit status stays GoogleTest's, which
// ctest judges.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

class KtapListener : public ::testing::EmptyTestEventListener
{
	int number_ = 0;

	void OnTestProgramStart(const ::testing::UnitTest &unit) override
	{
		std::printf("KTAP version 1\n1..%d\n", unit.test_to_run_count());
		std::fflush(stdout);
	}

	void OnTestPartResult(const ::testing::TestPartResult &r) override
	{
		if (!r.failed())
			return;
		// A message of several lines stays one diagnostic per line.
		std::string text = std::string(r.file_name() != nullptr ? r.file_name() : "?") + ":" +
				   std::to_string(r.line_number()) + ": " + r.message();
		size_t start = 0;
		while (start <= text.size()) {
			size_t end = text.find('\n', start);
			if (end == std::string::npos)
				end = text.size();
			std::printf("# %.*s\n", static_cast<int>(end - start), text.c_str() + start);
			start = end + 1;
		}
	}

	void OnTestEnd(const ::testing::TestInfo &info) override
	{
		const ::testing::TestResult *r = info.result();
		const char *verdict = r->Failed() ? "not ok" : "ok";
		std::printf("%s %d %s.%s%s\n", verdict, ++number_, info.test_suite_name(), info.name(),
			    r->Skipped() ? " # SKIP" : "");
		std::fflush(stdout);
	}
};

// Before gtest_main runs the tests: the listener sees the program's start.
const bool kRegistered = [] {
	::testing::UnitTest::GetInstance()->listeners().Append(new KtapListener);
	return true;
}();

} // namespace
