// sprax.media.SoundTransform: volume, pan and the four channel gains of a
// sound (zemplar::SoundTransformObject). The five gains are native fields
// with plain accessors; the constructor and pan are compiled
// (sound_transform_object.cpp). It lives beside the display classes because
// buttons and sprites convert it to and from the player's integer transform.

package sprax.media {

[native(cls="SoundTransformClass", instance="SoundTransformObject")]
public final class SoundTransform {
    public function SoundTransform(vol:Number = 1, panning:Number = 0);

    [native] public function get volume():Number;
    [native] public function set volume(value:Number):void;
    [native] public function get leftToLeft():Number;
    [native] public function set leftToLeft(value:Number):void;
    [native] public function get leftToRight():Number;
    [native] public function set leftToRight(value:Number):void;
    [native] public function get rightToRight():Number;
    [native] public function set rightToRight(value:Number):void;
    [native] public function get rightToLeft():Number;
    [native] public function set rightToLeft(value:Number):void;
    public function get pan():Number;
    public function set pan(panning:Number):void;
}

}
