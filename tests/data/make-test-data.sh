#!/bin/sh
# Remakes every media file in this folder (tests/data) with real encoders from Debian 12 packages.
#   apt-get install imagemagick ffmpeg vorbis-tools sox libjpeg-turbo-progs pngquant gimp
# Run: sh make-test-data.sh   (writes images/ sounds/ video/ beside this script; intermediates go to a temp dir)
# Versions used for the committed files are listed in README.md.
set -eu
OUT=$(cd "$(dirname "$0")" && pwd)
# /usr/bin first: ImageMagick's own convert, not another program of that name earlier on the PATH.
PATH=/usr/bin:/bin:/usr/sbin:/sbin
export PATH
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
I=$OUT/images; S=$OUT/sounds; V=$OUT/video
mkdir -p "$I/ref" "$S" "$V/ref"
NOD='-define png:exclude-chunk=date,time'   # keep IM from writing tEXt date:* / tIME (makes output reproducible)
REFNOD='-strip -define png:exclude-chunk=date,time,tEXt,zTXt,iTXt,pHYs'   # for PNGs made from PSDs (drop ICC/metadata)

# ---------------------------------------------------------------- sources (not kept)
# quad: 96x64; TL 48x32 red, TR lime, BL blue, BR horizontal gray ramp black->white over its 48 columns.
# quadA: quad + alpha per quadrant: TL 255, TR 128, BL 0, BR 255.
convert -size 48x32 xc:red xc:lime +append \( -size 48x32 xc:blue \( -size 32x48 gradient:white-black -rotate 90 \) +append \) -append +repage "$T/quad16.png"
convert -size 48x32 xc:white 'xc:gray(128)' +append \( -size 48x32 xc:black xc:white +append \) -append +repage "$T/alpha.png"
convert "$T/quad16.png" "$T/alpha.png" -alpha off -compose CopyOpacity -composite +repage "$T/quadA16.png"
convert "$T/quad16.png" -depth 8 "$T/quad.png"
convert "$T/quadA16.png" -depth 8 "$T/quadA.png"
# overlay layer for the PSDs: 40x40, transparent, yellow disc at 75% alpha with a 2px black outline.
convert -size 40x40 xc:none -fill 'rgba(255,255,0,0.75)' -stroke black -strokewidth 2 -draw 'circle 20,20 20,3' -depth 8 $NOD "$T/circle.png"

# ---------------------------------------------------------------- PNG
convert "$T/quad.png"  $NOD PNG24:"$I/png_rgb8.png"
convert "$T/quadA.png" $NOD PNG32:"$I/png_rgba8.png"
convert "$T/quad.png"  -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 $NOD "$I/png_gray8.png"
convert "$T/quadA.png" -colorspace Gray -define png:color-type=4 -define png:bit-depth=8 $NOD "$I/png_graya8.png"
convert "$T/quad.png"  $NOD PNG8:"$I/png_pal8.png"
convert "$T/quad.png"  -posterize 4 -define png:bit-depth=4 $NOD PNG8:"$I/png_pal4.png"
convert "$T/quadA.png" $NOD "$I/png_pal_trns.png"
pngquant --speed 1 --nofs --strip --force -o "$I/png_pal_trns_pngquant.png" 256 "$I/png_rgba8.png"
convert "$T/quadA16.png" -depth 16 $NOD PNG64:"$I/png_rgba16.png"
convert "$T/quadA.png" -interlace PNG $NOD PNG32:"$I/png_adam7_rgba8.png"
convert "$T/quad.png" -crop 5x3+46+30 +repage -interlace PNG $NOD PNG24:"$I/png_adam7_5x3.png"
convert "$T/quad.png" -set comment 'Test comment: quadrants red/lime/blue + gray ramp' -set Title 'quad test' -set Author 'testdata gen.sh' $NOD PNG24:"$I/png_text.png"
convert -size 64x64 -define gradient:direction=east gradient:black-white -type Grayscale -depth 8 $NOD "$I/rule_64x64.png"
convert -size 800x600 -define gradient:direction=east gradient:black-white -type Grayscale -depth 8 $NOD "$I/rule_800x600.png"

# ---------------------------------------------------------------- JPEG
# jsrc: 96x64; top 32 rows: 32x32 blocks red | lime | blue; bottom 32 rows: IM's built-in "rose:" photo
# resized to 96x64, rows 16..47 (detail, so AC coefficients are exercised). Kept as images/ref/jpeg_source.png.
convert xc:red xc:lime xc:blue -scale 32x32! +append \( rose: -resize '96x64!' -crop 96x32+0+16 +repage \) -append +repage -depth 8 "$T/jsrc.png"
convert "$T/jsrc.png" $NOD PNG24:"$I/ref/jpeg_source.png"
convert "$T/jsrc.png" "$T/jsrc.ppm"
cjpeg -outfile "$I/jpeg_baseline.jpg" "$T/jsrc.ppm"
convert "$T/jsrc.png" -quality 85 -sampling-factor 2x2,1x1,1x1 -interlace JPEG "$I/jpeg_progressive.jpg"
convert "$T/jsrc.png" -colorspace Gray -quality 85 "$I/jpeg_gray.jpg"
convert "$T/jsrc.png" -quality 85 -sampling-factor 2x2,1x1,1x1 "$I/jpeg_420.jpg"
convert "$T/jsrc.png" -quality 85 -sampling-factor 2x1,1x1,1x1 "$I/jpeg_422.jpg"
convert "$T/jsrc.png" -quality 85 -sampling-factor 1x1,1x1,1x1 "$I/jpeg_444.jpg"
cjpeg -quality 85 -sample 2x2 -restart 2B -outfile "$I/jpeg_restart.jpg" "$T/jsrc.ppm"
convert rose: -quality 85 -sampling-factor 2x2,1x1,1x1 "$I/jpeg_odd_70x46.jpg"
# Reference decodes by libjpeg-turbo's djpeg: default (ISLOW IDCT, "fancy" triangle-filter chroma upsampling) and,
# for the chroma-subsampled files, -nosmooth (chroma pixels replicated), since decoders differ most at colour edges.
for f in baseline progressive gray 420 422 444 restart odd_70x46; do
  djpeg -pnm -outfile "$T/ref.pnm" "$I/jpeg_$f.jpg"
  convert "$T/ref.pnm" $NOD "$I/ref/jpeg_$f.png"
done
for f in baseline progressive 420 422 restart odd_70x46; do
  djpeg -nosmooth -pnm -outfile "$T/ref.pnm" "$I/jpeg_$f.jpg"
  convert "$T/ref.pnm" $NOD "$I/ref/jpeg_${f}_nosmooth.png"
done

# ---------------------------------------------------------------- PSD
# ImageMagick: list = [composite, Background layer, Overlay layer at +48+12]; first image becomes the merged image.
convert \( "$T/quadA.png" -set label Background \) \( "$T/circle.png" -set label Overlay -repage +48+12 \) \
  \( -clone 0,1 -background none -layers flatten \) -insert 0 -compress RLE "$I/psd_im_rle.psd"
convert \( "$T/quadA.png" -set label Background \) \( "$T/circle.png" -set label Overlay -repage +48+12 \) \
  \( -clone 0,1 -background none -layers flatten \) -insert 0 -compress None "$I/psd_im_raw.psd"
convert "$T/quad.png" -type TrueColor -compress RLE "$I/psd_im_flat_rgb.psd"
# GIMP (batch, Script-Fu): same two layers; the second file also has Overlay at 50% opacity and a hidden layer.
cat > "$T/psd.scm" <<'EOF'
(define (make-psd base overlay out extra)
  (let* ((img (car (gimp-image-new 96 64 RGB)))
         (l1 (car (gimp-file-load-layer RUN-NONINTERACTIVE img base)))
         (l2 (car (gimp-file-load-layer RUN-NONINTERACTIVE img overlay))))
    (gimp-image-insert-layer img l1 0 0)
    (gimp-item-set-name l1 "Background")
    (gimp-image-insert-layer img l2 0 0)
    (gimp-item-set-name l2 "Overlay")
    (gimp-layer-set-offsets l2 48 12)
    (if extra
        (let ((l3 (car (gimp-layer-new img 16 16 RGBA-IMAGE "Hidden" 100 LAYER-MODE-NORMAL))))
          (gimp-layer-set-opacity l2 50)
          (gimp-image-insert-layer img l3 0 0)
          (gimp-layer-set-offsets l3 8 8)
          (gimp-context-set-foreground '(255 0 255))
          (gimp-drawable-fill l3 FILL-FOREGROUND)
          (gimp-item-set-visible l3 FALSE)))
    (file-psd-save RUN-NONINTERACTIVE img l2 out out 1 0)
    (gimp-image-delete img)))
EOF
HOME=$T gimp-console-2.10 -i -n -d -f --batch-interpreter=plug-in-script-fu-eval -b "(begin (load \"$T/psd.scm\") \
  (make-psd \"$T/quadA.png\" \"$T/circle.png\" \"$I/psd_gimp.psd\" #f) \
  (make-psd \"$T/quadA.png\" \"$T/circle.png\" \"$I/psd_gimp_hidden_opacity.psd\" #t))" -b '(gimp-quit 0)'
cp "$T/circle.png" "$I/ref/psd_overlay_layer.png"
# Merged (composite) image exactly as stored in each file. psd:alpha-unblend=off stops IM's reader from
# "un-matting" it against white (see README: IM stores it straight, GIMP stores it matted with white).
for f in psd_im_rle psd_im_raw psd_gimp psd_gimp_hidden_opacity; do
  convert -define psd:alpha-unblend=off "$I/$f.psd[0]" $REFNOD PNG32:"$I/ref/${f}_merged.png"
done
convert "$I/psd_im_flat_rgb.psd[0]" $REFNOD PNG24:"$I/ref/psd_im_flat_rgb_merged.png"

# ---------------------------------------------------------------- WAVE (sox, ffmpeg)
# sox -D: no dither, so the PCM is the same on every run (sox dithers by default, with a random seed).
# +bitexact on wav_odd_chunks keeps the wall-clock time out of its 'levl' chunk (and drops ISFT from LIST/INFO).
sox -D -n -r 44100 -b 16 -c 2 "$S/wav_s16_stereo_44100.wav" synth 1 sine 440 sine 880 vol 0.5
sox -D -n -r 22050 -b 16 -c 1 "$S/wav_s16_mono_22050.wav" synth 1 sine 440 vol 0.5
sox -D -n -r 11025 -b 8 -c 1 "$S/wav_u8_mono_11025.wav" synth 1 sine 440 vol 0.5
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$S/wav_s16_mono_22050.wav" -t 0.5 -c:a pcm_s16le \
  -metadata title='List test' -metadata artist='testdata' -metadata comment='LIST INFO before data' "$S/wav_list_info.wav"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$S/wav_u8_mono_11025.wav" -c:a pcm_u8 \
  -write_bext 1 -metadata coding_history='A=PCM,' -metadata title='Odd!' -write_peak on -peak_format 1 \
  -fflags +bitexact "$S/wav_odd_chunks.wav"

# ---------------------------------------------------------------- Ogg Vorbis (oggenc)
sox -D -n -r 22050 -b 16 -c 1 "$T/mono.wav" synth 1.5 sine 330 vol 0.5
sox -D -n -r 44100 -b 16 -c 2 "$T/intro.wav" synth 1 sine 220-440 sine 330-660 vol 0.4
sox -D -n -r 44100 -b 16 -c 2 "$T/loop.wav" synth 2 sine 441 sine 661.5 vol 0.4
oggenc -Q -q 3 -s 1001 -t 'vorbis stereo 44100' -o "$S/vorbis_stereo_44100.ogg" "$S/wav_s16_stereo_44100.wav"
oggenc -Q -q 3 -s 1002 -t 'vorbis mono 22050' -o "$S/vorbis_mono_22050.ogg" "$T/mono.wav"
oggenc -Q -q 3 -s 1003 -t 'bgm intro' -o "$S/bgm_a.ogg" "$T/intro.wav"
oggenc -Q -q 3 -s 1004 -t 'bgm loop' -o "$S/bgm_b.ogg" "$T/loop.wav"

# ---------------------------------------------------------------- Ogg Theora (ffmpeg + libtheora / libvorbis)
# Video pattern: testsrc; rows 112..119 blacked out, with a white 8x8 marker at x=8*n (n = frame index 0..19) in them,
# so each decoded frame is identifiable. (x is computed from t: overlay's own n counted from 1 here.)
VSRC='testsrc=size=160x120:rate=10:duration=2,drawbox=x=0:y=112:w=160:h=8:color=black:t=fill[bg];color=white:size=8x8:rate=10[box];[bg][box]overlay=x=8*round(10*t):y=112:eval=frame:shortest=1'
FF='ffmpeg -nostdin -hide_banner -loglevel error -y'
$FF -filter_complex "$VSRC,format=yuv420p" -c:v libtheora -q:v 7 -fflags +bitexact "$V/clip.ogv"
$FF -filter_complex "$VSRC,format=yuv444p" -c:v libtheora -q:v 7 -fflags +bitexact "$V/clip_444.ogv"
$FF -filter_complex "$VSRC,format=yuv422p" -c:v libtheora -q:v 7 -fflags +bitexact "$V/clip_422.ogv"
$FF -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=2' -filter_complex "$VSRC,format=yuv420p[v]" \
  -map '[v]' -map 0:a -ac 2 -c:v libtheora -q:v 7 -c:a libvorbis -q:a 3 -fflags +bitexact "$V/clip_av.ogv"
# Mask companion: Y only (Cb=Cr=128). Top half (y<60): wipe, Y=235 where x < 8*(n+1) else 16.
# Bottom half (y>=60): static horizontal ramp Y = 16 + floor(219*x/159).
$FF -f lavfi -i 'color=black:size=160x120:rate=10:duration=2,format=yuv420p' \
  -vf "geq=lum='if(lt(Y,60),if(lt(X,8*(N+1)),235,16),16+floor(219*X/159))':cb=128:cr=128" \
  -c:v libtheora -q:v 7 -fflags +bitexact "$V/clip_m.ogv"
# Reference decodes (ffmpeg's own Theora decoder; RGB via swscale BT.601 limited range; mask = raw Y plane).
$FF -i "$V/clip.ogv" -vf "select='eq(n,0)+eq(n,12)+eq(n,19)'" -fps_mode passthrough "$T/f%d.png"
mv "$T/f1.png" "$V/ref/clip_f00.png"; mv "$T/f2.png" "$V/ref/clip_f12.png"; mv "$T/f3.png" "$V/ref/clip_f19.png"
$FF -i "$V/clip_m.ogv" -vf "select='eq(n,0)+eq(n,9)',extractplanes=y" -fps_mode passthrough "$T/m%d.png"
mv "$T/m1.png" "$V/ref/clip_m_f00_y.png"; mv "$T/m2.png" "$V/ref/clip_m_f09_y.png"
echo "done: $OUT"
