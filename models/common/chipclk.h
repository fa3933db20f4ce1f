/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The time keeping shared by the sample chip models: a counter that runs
 * from a time source the environment installs, and the calendar as the
 * chips count it: every fourth year a leap year, year 0 included, over
 * years 0..99 of a century. Within those years that is the framework's own
 * calendar of 2000..2099, so the month lengths and the BCD digits come
 * from the framework's time functions (rtc/rtc_time.h).
 *
 * Plain C11 without libc, no 64-bit division: it builds unchanged into a
 * 32-bit kernel module. Every function is static inline, so each model
 * carries its own copy and no symbol is shared between modules.
 */
#ifndef RTC_MODELS_CHIPCLK_H
#define RTC_MODELS_CHIPCLK_H

#include <stdint.h>

#include <rtc/rtc_time.h>

/*
 * The environment's notion of now: seconds and hundredths (0..99) of a
 * clock that never goes back; where it starts does not matter. rtcsim
 * reads the host's monotonic clock, a test a value it advances by hand.
 */
typedef void (*chipclk_now_fn)(void *ctx, uint32_t *seconds, uint32_t *hundredths);

#define CHIPCLK_SECONDS_PER_DAY	 86400u
#define CHIPCLK_DAYS_PER_CENTURY 36525u /* 25 leap years in every 100 */
#define CHIPCLK_CENTURIES	 4u	/* the counter wraps after four centuries */

/* A counted time, all binary: what the chip's time registers show. */
struct chipclk_fields {
	uint8_t hundredths; /* 0..99 */
	uint8_t second;	    /* 0..59 */
	uint8_t min;	    /* 0..59 */
	uint8_t hour;	    /* 0..23 */
	uint8_t wday;	    /* 1..7, advanced at midnight, set by the user */
	uint8_t mday;	    /* 1..31 */
	uint8_t month;	    /* 1..12 */
	uint8_t year;	    /* 0..99 */
	uint8_t century;    /* 0..3 */
};

struct chipclk {
	chipclk_now_fn now;
	void *ctx;
	uint32_t last_s, last_h; /* the source's reading at the last sync */
	uint32_t day;		 /* days since 1 January of year 0, century 0 */
	uint32_t sec_of_day;	 /* 0..86399 */
	uint32_t hundredths;	 /* 0..99 */
	uint32_t wday_off;	 /* weekday of day 0, minus one: 0..6 */
	uint8_t running;	 /* the oscillator runs */
};

static inline void chipclk_source(const struct chipclk *c, uint32_t *s, uint32_t *h)
{
	*s = 0;
	*h = 0;
	if (c->now != 0)
		c->now(c->ctx, s, h);
}

/* Counts the time passed since the last sync, if the oscillator runs. */
static inline void chipclk_sync(struct chipclk *c)
{
	uint32_t s, h;
	chipclk_source(c, &s, &h);
	uint32_t dsec = s - c->last_s; /* wraps correctly */
	int32_t dh = (int32_t)h - (int32_t)c->last_h;
	c->last_s = s;
	c->last_h = h;
	if (!c->running)
		return;
	if (dh < 0) {
		dh += 100;
		dsec--;
	}
	c->hundredths += (uint32_t)dh;
	if (c->hundredths >= 100) {
		c->hundredths -= 100;
		dsec++;
	}
	c->day += dsec / CHIPCLK_SECONDS_PER_DAY;
	c->sec_of_day += dsec % CHIPCLK_SECONDS_PER_DAY;
	if (c->sec_of_day >= CHIPCLK_SECONDS_PER_DAY) {
		c->sec_of_day -= CHIPCLK_SECONDS_PER_DAY;
		c->day++;
	}
	/* The weekday counter runs on across the wrap of the four centuries. */
	const uint32_t period = CHIPCLK_DAYS_PER_CENTURY * CHIPCLK_CENTURIES;
	while (c->day >= period) {
		c->day -= period;
		c->wday_off = (c->wday_off + period % 7) % 7;
	}
}

/* Switches to another time source without losing or gaining time. */
static inline void chipclk_attach(struct chipclk *c, chipclk_now_fn now, void *ctx)
{
	chipclk_sync(c);
	c->now = now;
	c->ctx = ctx;
	chipclk_source(c, &c->last_s, &c->last_h);
}

/* Starts or stops the oscillator; the time stands while it is stopped. */
static inline void chipclk_run(struct chipclk *c, int on)
{
	chipclk_sync(c);
	c->running = on ? 1 : 0;
}

/* year is 0..99 of the counter's century. */
static inline uint32_t chipclk_year_days(uint32_t year)
{
	return rtc_is_leapyear((int32_t)year) ? 366 : 365;
}

static inline uint32_t chipclk_month_days(uint32_t month, uint32_t year)
{
	return (uint32_t)rtc_days_one_month((int32_t)month, (int32_t)year);
}

/* The fields of the counted time, as of the last sync. */
static inline void chipclk_get(const struct chipclk *c, struct chipclk_fields *f)
{
	uint32_t d = c->day % CHIPCLK_DAYS_PER_CENTURY;
	uint32_t year = 0, month = 1;
	while (d >= chipclk_year_days(year))
		d -= chipclk_year_days(year++);
	while (d >= chipclk_month_days(month, year))
		d -= chipclk_month_days(month++, year);
	f->hundredths = (uint8_t)c->hundredths;
	f->second = (uint8_t)(c->sec_of_day % 60);
	f->min = (uint8_t)(c->sec_of_day / 60 % 60);
	f->hour = (uint8_t)(c->sec_of_day / 3600);
	f->wday = (uint8_t)((c->day + c->wday_off) % 7 + 1);
	f->mday = (uint8_t)(d + 1);
	f->month = (uint8_t)month;
	f->year = (uint8_t)year;
	f->century = (uint8_t)(c->day / CHIPCLK_DAYS_PER_CENTURY);
}

static inline uint32_t chipclk_clamp(uint32_t v, uint32_t lo, uint32_t hi)
{
	return v < lo ? lo : v > hi ? hi : v;
}

/*
 * Loads the counter, as writing the time registers does. Out-of-range
 * fields are clamped: the chip's counters hold only what they can count.
 */
static inline void chipclk_set(struct chipclk *c, const struct chipclk_fields *f)
{
	chipclk_sync(c);
	uint32_t year = chipclk_clamp(f->year, 0, 99);
	uint32_t month = chipclk_clamp(f->month, 1, 12);
	uint32_t mday = chipclk_clamp(f->mday, 1, chipclk_month_days(month, year));
	uint32_t day = (f->century % CHIPCLK_CENTURIES) * CHIPCLK_DAYS_PER_CENTURY;
	uint32_t y, m;
	for (y = 0; y < year; y++)
		day += chipclk_year_days(y);
	for (m = 1; m < month; m++)
		day += chipclk_month_days(m, year);
	day += mday - 1;
	c->day = day;
	c->sec_of_day = chipclk_clamp(f->hour, 0, 23) * 3600 + chipclk_clamp(f->min, 0, 59) * 60 +
			chipclk_clamp(f->second, 0, 59);
	c->hundredths = chipclk_clamp(f->hundredths, 0, 99);
	c->wday_off = (chipclk_clamp(f->wday, 1, 7) - 1 + 7 - day % 7) % 7;
}

/*
 * A new chip's counter, cleared before: the oscillator runs, from the
 * given time source, and the time is midnight of 1 January 2000.
 */
static inline void chipclk_power_on(struct chipclk *c, chipclk_now_fn now, void *ctx)
{
	c->running = 1;
	chipclk_attach(c, now, ctx);
	struct chipclk_fields f = {0, 0, 0, 0, 6, 1, 1, 0, 0}; /* 1 January 2000 was a Saturday */
	chipclk_set(c, &f);
}

/*
 * BCD digits of a counted field (always 0..99), and back. A register digit
 * above 9 decodes as out of range, which chipclk_set clamps like any other
 * value the counters cannot hold.
 */
static inline uint8_t chipclk_bcd(uint32_t v)
{
	return rtc_bin_to_bcd((uint8_t)v);
}

static inline uint32_t chipclk_bin(uint8_t bcd)
{
	const int8_t v = rtc_bcd_to_bin(bcd);
	return v < 0 ? 0xffu : (uint32_t)v;
}

#endif /* RTC_MODELS_CHIPCLK_H */
