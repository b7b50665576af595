// sprax.text.StaticText and TextSnapshot: read-only views of the static text
// a movie places on its timelines. A StaticText is the script face of one
// placed static text object (only the player makes one); a TextSnapshot,
// obtained from a container's textSnapshot, numbers the characters of the
// container's static text and reads, searches, selects and hit-tests them.
// Every member is a native over the display list's glyph records
// (static_text_objects.cpp).

package sprax.text {

import sprax.display.DisplayObject;

[native(cls="StaticTextClass", instance="StaticTextObject")]
public final class StaticText extends DisplayObject {
    public function StaticText();

    [native] public function get text():String;
}

[native(cls="TextSnapshotClass", instance="TextSnapshotObject")]
public class TextSnapshot {
    [recipe(ctor)] public function TextSnapshot();

    [native] public function get charCount():int;
    [native] public function findText(beginIndex:int, textToFind:String, caseSensitive:Boolean):int;
    [native] public function getSelected(beginIndex:int, endIndex:int):Boolean;
    [native] public function getSelectedText(includeLineEndings:Boolean = false):String;
    [native] public function getText(beginIndex:int, endIndex:int, includeLineEndings:Boolean = false):String;
    [native] public function getTextRunInfo(beginIndex:int, endIndex:int):Array;
    [native] public function hitTestTextNearPos(x:Number, y:Number, maxDistance:Number = 0):Number;
    [native] public function setSelectColor(hexColor:uint = 0xFFFF00):void;
    [native] public function setSelected(beginIndex:int, endIndex:int, newSelected:Boolean):void;
}

}
