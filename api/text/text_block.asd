// sprax.text.engine.TextBlock: one paragraph of the newer text classes. It
// holds a content tree and the paragraph settings, turns the content into
// the layout engine's text store on the first line request and composes
// line after line; the lines it made stay linked in a list and are marked
// invalid when the content or a setting changes. The natives live on
// zemplar::TextBlockObject (text_block_object.cpp); the constructor, the
// argument checks of line creation and the copies of tab stops and
// justifiers are compiled (text_block_compiled.cpp).

package sprax.text.engine {

[native(cls="TextBlockClass", instance="TextBlockObject")]
public final class TextBlock {
    public function TextBlock(content:ContentElement = null, tabStops:Vector.<TabStop> = null,
                              textJustifier:TextJustifier = null, lineRotation:String = "rotate0",
                              baselineZero:String = "roman", bidiLevel:int = 0,
                              applyNonLinearFontScaling:Boolean = true,
                              baselineFontDescription:FontDescription = null, baselineFontSize:Number = 12.0);

    [native] public function get applyNonLinearFontScaling():Boolean;
    [native] public function set applyNonLinearFontScaling(value:Boolean):void;
    [native] public function get baselineFontDescription():FontDescription;
    [native] public function set baselineFontDescription(value:FontDescription):void;
    [native] public function get baselineFontSize():Number;
    [native] public function set baselineFontSize(value:Number):void;
    [native] public function get baselineZero():String;
    [native] public function set baselineZero(value:String):void;
    [native] public function get bidiLevel():int;
    [native] public function set bidiLevel(value:int):void;
    [native] public function get content():ContentElement;
    [native] public function set content(value:ContentElement):void;
    [native] public function get firstInvalidLine():TextLine;
    [native] public function get firstLine():TextLine;
    [native] public function get lastLine():TextLine;
    [native] public function get lineRotation():String;
    [native] public function set lineRotation(value:String):void;
    [native] public function get textLineCreationResult():String;
    public function get textJustifier():TextJustifier;
    public function set textJustifier(value:TextJustifier):void;
    public function get tabStops():Vector.<TabStop>;
    public function set tabStops(value:Vector.<TabStop>):void;

    public function createTextLine(previousLine:TextLine = null, width:Number = 1000000, xOffset:Number = 0.0,
                                   forceFit:Boolean = false):TextLine;
    public function recreateTextLine(textLine:TextLine, previousLine:TextLine = null, width:Number = 1000000,
                                     xOffset:Number = 0.0, forceFit:Boolean = false):TextLine;
    [native] public function releaseLineCreationData():void;
    [native] public function releaseLines(firstLine:TextLine, lastLine:TextLine):void;
    [native] public function getTextLineAtCharIndex(charIndex:int):TextLine;
    [native] public function findNextAtomBoundary(afterCharIndex:int):int;
    [native] public function findPreviousAtomBoundary(beforeCharIndex:int):int;
    [native] public function findNextWordBoundary(afterCharIndex:int):int;
    [native] public function findPreviousWordBoundary(beforeCharIndex:int):int;
    [native] public function dump():String;

    [native] private function getTextJustifier():TextJustifier;
    [native] private function setTextJustifier(value:TextJustifier):void;
    [native] private function getTabStops():Vector.<TabStop>;
    [native] private function setTabStops(value:Vector.<TabStop>):void;
    [native] private function DoCreateTextLine(previousLine:TextLine, width:Number, xOffset:Number,
                                               forceFit:Boolean, reuseLine:TextLine):TextLine;
}

}
