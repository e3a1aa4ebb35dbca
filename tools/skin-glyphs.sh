# Glyphs that more than one image of the default look shares, as ImageMagick
# draw commands. Sourced by make-skin.sh and make-overlay.sh.

# The power sign: a ring open at the top with a bar through the gap, 22 px
# across, centred on CX,CY. The menu's exit item and the touch overlay's exit
# button both show it, so the button that stops the daemon reads the same
# everywhere. Draw it with a stroke, no fill.
power_sign() {  # power_sign CX CY
  echo "translate $1,$2 arc -11,-11 11,11 -50,230 line 0,-14 0,-1"
}
