// The justifiers and tab stops of sprax.text.engine: small value objects a
// text block takes as settings. Their natives (text_justifier_objects.cpp)
// check and store the values; a justifier also builds, on first request,
// the layout engine's justifier from them. Constructors, clones and
// getJustifierForLocale are compiled (text_justifier_compiled.cpp).

package sprax.text.engine {

[native(cls="TabStopClass", instance="TabStopObject")]
public final class TabStop {
    public function TabStop(alignment:String = "start", position:Number = 0.0, decimalAlignmentToken:String = "");

    [native] public function get alignment():String;
    [native] public function set alignment(value:String):void;
    [native] public function get position():Number;
    [native] public function set position(value:Number):void;
    [native] public function get decimalAlignmentToken():String;
    [native] public function set decimalAlignmentToken(value:String):void;
}

[native(cls="TextJustifierClass", instance="TextJustifierObject")]
public class TextJustifier {
    public function TextJustifier(locale:String, lineJustification:String);

    [native] public function get locale():String;
    [native] function setLocale(locale:String):void;
    [native] public function get lineJustification():String;
    [native] public function set lineJustification(value:String):void;
    public function clone():TextJustifier;
    public static function getJustifierForLocale(locale:String):TextJustifier;
}

[native(cls="SpaceJustifierClass", instance="SpaceJustifierObject")]
public final class SpaceJustifier extends TextJustifier {
    public function SpaceJustifier(locale:String = "en", lineJustification:String = "unjustified",
                                   letterSpacing:Boolean = false);

    [native] public function get letterSpacing():Boolean;
    [native] public function set letterSpacing(value:Boolean):void;
    [native] public function get minimumSpacing():Number;
    [native] public function set minimumSpacing(value:Number):void;
    [native] public function get optimumSpacing():Number;
    [native] public function set optimumSpacing(value:Number):void;
    [native] public function get maximumSpacing():Number;
    [native] public function set maximumSpacing(value:Number):void;
    override public function clone():TextJustifier;
    [native] function cloneSpacing(source:SpaceJustifier):void;
}

[native(cls="EastAsianJustifierClass", instance="EastAsianJustifierObject")]
public final class EastAsianJustifier extends TextJustifier {
    public function EastAsianJustifier(locale:String = "ja", lineJustification:String = "allButLast",
                                       justificationStyle:String = "pushInKinsoku");

    [native] public function get justificationStyle():String;
    [native] public function set justificationStyle(value:String):void;
    override public function clone():TextJustifier;
}

}
