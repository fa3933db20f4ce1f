# DEFINE() markers as x86_64 6.1 emits them (4.12 on: each in an .ascii directive, the value with $), trimmed to the function gen-pf-types reads.
	.file	"rtc_pf_types_gen.c"
	.text
rtc_pf_types_gen:
# /build/kmod/pf/rtc_pf_types_gen.c:27: 	DEFINE(RTC_PF_MUTEX_SIZE, sizeof(struct mutex));
#APP
# 27 "/build/kmod/pf/rtc_pf_types_gen.c" 1
	
.ascii "->RTC_PF_MUTEX_SIZE $32 sizeof(struct mutex)"	#
# 0 "" 2
# /build/kmod/pf/rtc_pf_types_gen.c:28: 	DEFINE(RTC_PF_MUTEX_ALIGN, __alignof__(struct mutex));
#APP
# 28 "/build/kmod/pf/rtc_pf_types_gen.c" 1
	
.ascii "->RTC_PF_MUTEX_ALIGN $8 __alignof__(struct mutex)"	#
# 0 "" 2
# /build/kmod/pf/rtc_pf_types_gen.c:29: 	DEFINE(RTC_PF_SPINLOCK_SIZE, sizeof(spinlock_t));
#APP
# 29 "/build/kmod/pf/rtc_pf_types_gen.c" 1
	
.ascii "->RTC_PF_SPINLOCK_SIZE $4 sizeof(spinlock_t)"	#
# 0 "" 2
# /build/kmod/pf/rtc_pf_types_gen.c:30: 	DEFINE(RTC_PF_SPINLOCK_ALIGN, __alignof__(spinlock_t));
#APP
# 30 "/build/kmod/pf/rtc_pf_types_gen.c" 1
	
.ascii "->RTC_PF_SPINLOCK_ALIGN $4 __alignof__(spinlock_t)"	#
# 0 "" 2
# /build/kmod/pf/rtc_pf_types_gen.c:31: 	DEFINE(RTC_PF_FILE_PRIVATE_OFFSET, offsetof(struct file, private_data));
#APP
# 31 "/build/kmod/pf/rtc_pf_types_gen.c" 1
	
.ascii "->RTC_PF_FILE_PRIVATE_OFFSET $200 offsetof(struct file, private_data)"	#
# 0 "" 2
# /build/kmod/pf/rtc_pf_types_gen.c:32: 	DEFINE(RTC_PF_MUTEX_LOCK_NESTED, 1);
#APP
# 32 "/build/kmod/pf/rtc_pf_types_gen.c" 1
	
.ascii "->RTC_PF_MUTEX_LOCK_NESTED $0 1"	#
# 0 "" 2
#NO_APP
