#!/bin/sh
# Makes the video test files with the ffmpeg program (fixtures only: the product never calls it).
set -eu
cd "$(dirname "$0")"
ff() { ffmpeg -hide_banner -loglevel error -y -bitexact "$@"; }
# H.264 in mp4 with AAC sound: 10 frames at 10 a second, one second of a 440 Hz tone.
ff -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=44100 \
   -t 1 -c:v libx264 -preset ultrafast -crf 30 -pix_fmt yuv420p -c:a aac -b:a 32k -ac 1 -shortest h264_aac.mp4
# VP9 in webm with Opus sound.
ff -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=48000 \
   -t 1 -c:v libvpx-vp9 -deadline realtime -crf 40 -b:v 0 -c:a libopus -b:a 24k -ac 1 -shortest vp9_opus.webm
# Lossless RGB: ffv1 in mkv, 6 frames of 40 x 30.
ff -f lavfi -i testsrc=size=40x30:rate=6 -frames:v 6 -c:v ffv1 -pix_fmt bgr0 ffv1_rgb.mkv
# A picture stored lying down, with a display matrix saying it is shown turned by a quarter
# (PNG frames in mov keep the pixels exact). The same frames unturned beside it.
ff -f lavfi -i testsrc=size=32x16:rate=5 -frames:v 2 -c:v png plain.mov
ff -i plain.mov -c copy -metadata:s:v rotate=90 rotated90.mov
# Variable frame rate: frames shown 100, 300, 50 and 200 ms, timestamps in ms.
ff -f lavfi -i testsrc=size=32x24:rate=1000 -vf "select='eq(n,0)+eq(n,100)+eq(n,400)+eq(n,450)'" \
   -fps_mode passthrough -frames:v 4 -c:v png -video_track_timescale 1000 vfr.mov
# An animated PNG of three frames, and a still PNG.
ff -f lavfi -i testsrc=size=24x16:rate=4 -frames:v 3 -plays 0 -f apng animated.png
ff -f lavfi -i testsrc=size=24x16 -frames:v 1 still.png
# AVI with MPEG-4 part 2.
ff -f lavfi -i testsrc=size=32x24:rate=8 -frames:v 4 -c:v mpeg4 -q:v 5 mpeg4.avi
# ffv1 in AVI, whose header the tests patch to declare absurd sizes.
ff -f lavfi -i testsrc=size=40x30:rate=6 -frames:v 3 -c:v ffv1 -pix_fmt bgr0 -f avi ffv1.avi
# What the ffv1 frames must read as: 24-bit RGB rows, frame after frame.
ffmpeg -hide_banner -loglevel error -y -i ffv1_rgb.mkv -f rawvideo -pix_fmt rgb24 ffv1_rgb.rgb
# Sound alone.
ff -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.2 -c:a aac -b:a 16k sound.m4a
# MPEG-2 in an MPEG transport stream, for the entry that asks the demuxers.
ff -f lavfi -i testsrc=size=32x24:rate=8 -frames:v 4 -c:v mpeg2video -q:v 5 mpeg2.ts
