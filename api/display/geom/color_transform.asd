// sprax.geom.ColorTransform: channel x multiplier + offset for red, green,
// blue and alpha. Every method is compiled (color_transform_compiled.cpp);
// the instances are zemplar::ColorTransformObject with the eight Number
// slots.

package sprax.geom {

[native(cls="ColorTransformClass", instance="ColorTransformObject")]
public class ColorTransform {
    public var redMultiplier:Number;
    public var greenMultiplier:Number;
    public var blueMultiplier:Number;
    public var alphaMultiplier:Number;
    public var redOffset:Number;
    public var greenOffset:Number;
    public var blueOffset:Number;
    public var alphaOffset:Number;

    [recipe(ctor_store)] public function ColorTransform(redMultiplier:Number = 1.0, greenMultiplier:Number = 1.0,
                                                        blueMultiplier:Number = 1.0, alphaMultiplier:Number = 1.0,
                                                        redOffset:Number = 0, greenOffset:Number = 0,
                                                        blueOffset:Number = 0, alphaOffset:Number = 0);

    public function get color():uint;
    public function set color(newColor:uint):void;
    public function concat(second:ColorTransform):void;
    public function toString():String;
}

}
