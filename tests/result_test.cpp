// The public result codes: every code the framework makes splits back into
// its operation and step, and has words for both; nothing else is taken
// for one of them.
#include <gtest/gtest.h>

#include <rtc/rtc_result.h>

namespace
{

/* Every operation with the steps that give a code of their own. */
struct OpSteps {
	int op;
	int steps;
};

constexpr OpSteps kMade[] = {
	{RTC_OP_DEVICE_CREATE, 9},     {RTC_OP_DEVICE_DESTROY, 1},  {RTC_OP_DRIVER_REGISTER, 3},
	{RTC_OP_DRIVER_UNREGISTER, 2}, {RTC_OP_SET_TIME, 5},	    {RTC_OP_GET_TIME, 4},
	{RTC_OP_GET_BATTERYALARM, 4},  {RTC_OP_GET_TEMPERATURE, 4}, {RTC_OP_CLEAR_HALT, 4},
	{RTC_OP_GET_CAPABILITY, 4},    {RTC_OP_MODULE_START, 2},    {RTC_OP_IOCTL, 2},
};

TEST(ResultCodes, EveryCodeMadeSplitsBackAndHasWords)
{
	for (const OpSteps &o : kMade) {
		ASSERT_NE(rtc_op_text(o.op), nullptr) << "op " << o.op;
		for (int step = 0; step < o.steps; ++step) {
			const std::string what =
				std::string(rtc_op_text(o.op)) + ", step " + std::to_string(step);
			int op = -1, got_step = -1, low = -1;
			ASSERT_EQ(rtc_code_split(rtc_code(o.op, step), &op, &got_step, &low), 1) << what;
			EXPECT_EQ(op, o.op) << what;
			EXPECT_EQ(got_step, step) << what;
			EXPECT_EQ(low, 0) << what;
			EXPECT_NE(rtc_step_text(o.op, step), nullptr) << what;
		}
		EXPECT_EQ(rtc_step_text(o.op, o.steps), nullptr)
			<< rtc_op_text(o.op) << ": a step it does not have";
	}
}

TEST(ResultCodes, AFailedKernelCallKeepsItsLowByte)
{
	const struct {
		long err;
		int low;
	} kCases[] = {{-12, 0xF4}, {-16, 0xF0}, {-1, 0xFF}, {-256, 0x00}};
	for (const auto &c : kCases) {
		const int code = rtc_code_errno(RTC_OP_DEVICE_CREATE, 7, c.err);
		EXPECT_EQ(code, RTC_CODE(RTC_OP_DEVICE_CREATE, 7, c.low)) << c.err;
		int op = -1, step = -1, low = -1;
		ASSERT_EQ(rtc_code_split(code, &op, &step, &low), 1) << c.err;
		EXPECT_EQ(op, RTC_OP_DEVICE_CREATE);
		EXPECT_EQ(step, 7);
		EXPECT_EQ(low, c.low) << c.err;
	}
}

TEST(ResultCodes, ConventionsAndDriverValuesAreNotCodes)
{
	for (long v :
	     {0L, 1L, -1L, long{RTC_RESULT_EFAULT}, long{RTC_RESULT_ENODEV}, long{RTC_RESULT_ENAMETOOLONG},
	      -long{RTC_CODE_BASE} + 1, -(long{RTC_CODE_BASE} + long{RTC_CODE_OPS} * RTC_CODE_OP_SCALE)})
		EXPECT_EQ(rtc_code_split(v, nullptr, nullptr, nullptr), 0) << v;
	EXPECT_EQ(rtc_op_text(10), nullptr);
	EXPECT_EQ(rtc_op_text(13), nullptr);
}

} // namespace
