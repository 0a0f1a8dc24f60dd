#ifndef RMDLL_RMDLL_H
#define RMDLL_RMDLL_H

/*
 * RMDLL: finds the pedometer among the machine's HID devices and exchanges framed command and
 * reply reports with it. Plain C functions over one process-wide state; results are integers
 * only, and only caller-owned byte buffers cross the boundary. Calls must not overlap: the
 * library takes no locks.
 */

#include <stdint.h>

#if defined(_WIN32)
#if defined(RMDLL_BUILDING)
#define RMDLL_API __declspec(dllexport)
#else
#define RMDLL_API
#endif
/* The 32-bit library has always used __stdcall; 64-bit Windows has one convention only. */
#if defined(_WIN64)
#define RMDLL_CALL
#else
#define RMDLL_CALL __stdcall
#endif
#else
#define RMDLL_API __attribute__((visibility("default")))
#define RMDLL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the product and vendor ID that discovery looks for; takes effect at the next discovery. */
RMDLL_API void RMDLL_CALL USB_SetPVID(uint16_t nPID, uint16_t nVID);

/* Closes the data interface, then the command interface, each only if it is open. */
RMDLL_API void RMDLL_CALL CloseDevice(void);

/*
 * Finds the pedometer and opens its data and command interfaces. Returns 1 when both are open,
 * else 0. Hwnd is the window the application wants device-change notices for (see rmdll.cpp).
 */
RMDLL_API int32_t RMDLL_CALL tDeviceIni(void* Hwnd);

/*
 * Sends the command block (command followed by Clength - 1 bytes at parameter) and, when
 * Rlength is 1 to 64, reads that many reply bytes into RBuffer. Returns Rlength on success,
 * 0 when no reply was wanted or the reply attempt stopped early, -1 when sending or reading
 * failed, 255 when the device kept answering that it is busy.
 */
RMDLL_API int32_t RMDLL_CALL SendCommand(uint8_t command, const uint8_t* parameter, int32_t Clength,
                                         uint8_t* RBuffer, int32_t Rlength);

/* Stores a delay value; no operation of the library reads it. Returns the value stored. */
RMDLL_API int32_t RMDLL_CALL SetDelaytime(int32_t time);

/* Writes the reset block to the command interface. Returns 1 on success, 0 on failure. */
RMDLL_API int32_t RMDLL_CALL ResetDevice(void);

/* Selects the target byte of every block header ('0', '1' or '2'). Returns the byte stored. */
RMDLL_API uint8_t RMDLL_CALL SetDevID(uint8_t id);

#ifdef __cplusplus
}
#endif

#endif /* RMDLL_RMDLL_H */
