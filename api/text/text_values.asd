// The value classes of sprax.text that natives construct to hand results
// to scripts: the metrics of a text field's line, the extent of a text and
// a run of equally formatted text; and the stroke-modulation settings of a
// font size that tables of the text renderer hold (zemplar::CSMSettingsObject,
// a value object like the geometry classes'). Their generated constructors set the
// Number variables to NaN, run the base constructor, then store the
// arguments in order; no argument has a default and none is tested.

package sprax.text {

public class TextLineMetrics {
    public var x:Number = NaN;
    public var width:Number = NaN;
    public var height:Number = NaN;
    public var ascent:Number = NaN;
    public var descent:Number = NaN;
    public var leading:Number = NaN;

    [recipe(ctor_store)] public function TextLineMetrics(x:Number, width:Number, height:Number, ascent:Number,
                                                         descent:Number, leading:Number);
}

public class TextExtent {
    public var width:Number = NaN;
    public var height:Number = NaN;
    public var textFieldWidth:Number = NaN;
    public var textFieldHeight:Number = NaN;
    public var ascent:Number = NaN;
    public var descent:Number = NaN;

    [recipe(ctor_store)] public function TextExtent(width:Number, height:Number, textFieldWidth:Number,
                                                    textFieldHeight:Number, ascent:Number, descent:Number);
}

public class TextRun {
    public var beginIndex:int;
    public var endIndex:int;
    public var textFormat:TextFormat;

    [recipe(ctor_store)] public function TextRun(beginIndex:int, endIndex:int, textFormat:TextFormat);
}

[native(cls="CSMSettingsClass", instance="CSMSettingsObject")]
public final class CSMSettings {
    public var fontSize:Number = NaN;
    public var insideCutoff:Number = NaN;
    public var outsideCutoff:Number = NaN;

    [recipe(ctor_store)] public function CSMSettings(fontSize:Number, insideCutoff:Number, outsideCutoff:Number);
}

}
