/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* Undo, written once: the one way every layer takes back what it made. */
#ifndef RTC_UNDO_H
#define RTC_UNDO_H

/*
 * Runs undo at the end of the scope unless dismissed: a stage that made
 * something states how to take it back once, beside where it is made, and
 * every later failure takes back, newest first, exactly what was made.
 */
template <typename Undo> class rtc_scope_undo
{
      public:
	explicit rtc_scope_undo(Undo undo) : undo_(undo) {}
	~rtc_scope_undo()
	{
		if (armed_)
			undo_();
	}
	rtc_scope_undo(const rtc_scope_undo &) = delete;
	rtc_scope_undo &operator=(const rtc_scope_undo &) = delete;
	/* What was made is kept: the stage, and all before it, succeeded for good. */
	void dismiss() { armed_ = false; }

      private:
	Undo undo_;
	bool armed_ = true;
};

#endif /* RTC_UNDO_H */
